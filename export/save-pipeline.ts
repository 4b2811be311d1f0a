import type { PageContext } from '../ui/page-context';

// Placeholder until saving lands.
export async function downloadResult(_ctx: PageContext): Promise<void> {}
