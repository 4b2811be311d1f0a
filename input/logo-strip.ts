import type { PageContext } from '../ui/page-context';
import type { DecodedImage } from '../compose/state';

// Placeholder until the logo strip store lands.
export async function loadLogoStripFile(_ctx: PageContext, _file: File): Promise<void> {}
export async function restoreLogoStrip(): Promise<{ image: DecodedImage; dataUrl: string } | null> {
  return null;
}
export function showLogoStrip(_ctx: PageContext, _image: DecodedImage, _dataUrl: string): void {}
