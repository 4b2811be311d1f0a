import type { PageContext } from '../ui/page-context';

// Placeholder until background loading lands.
export async function loadBackgroundFile(_ctx: PageContext, _file: File): Promise<void> {}
