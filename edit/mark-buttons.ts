import type { PageContext } from '../ui/page-context';

// Placeholder until the brand mark editor lands: attaches mark-add, mark-edit, mark-remove.
export function wireMarkButtons(_ctx: PageContext): void {}
