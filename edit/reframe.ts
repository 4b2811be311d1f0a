import type { PageContext } from '../ui/page-context';

// Placeholder until reframe mode lands.
export function enterReframeMode(_ctx: PageContext): void {}
export function leaveReframeMode(_ctx: PageContext): void {}
/** Double click and pointer handlers on the preview canvas, Escape on the window. */
export function wireReframe(_ctx: PageContext): void {}
