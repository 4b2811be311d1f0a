import type { PageContext } from '../ui/page-context';

// Placeholder until batch loading lands.
export async function loadBatchFiles(_ctx: PageContext, _files: File[]): Promise<void> {}
export function resetBatch(_ctx: PageContext): void {}
