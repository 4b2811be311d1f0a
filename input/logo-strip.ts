// The logo strip store and the strip zone. Inside the desktop program the strip
// is "logo.png" in the application's local data directory; in an ordinary
// browser it is the same PNG in IndexedDB (strip-database.ts).
import { imageSize } from '../compose/image-size';
import { APP_LOCAL_DATA_DIR, exists, readFile, remove, writeFile } from '../bridge/shell';
import type { DecodedImage } from '../compose/state';
import type { PageContext } from '../page/page-context';
import { classifyFile } from './classify';
import { decodeImageBlob, decodeImageFile, loadImageUrl, readDataUrl } from './decode';
import { messageOf } from '../page/errors';
import { LatestWins } from './load-sequence';
import { encodeCanvasPng } from './png-off-thread';
import { dataUrlBytes, deleteStoredStrip, legacyStripDataUrl, readStoredStrip, writeStoredStrip } from './strip-database';
import { capabilities } from '../bridge/capabilities';

const STORE_FILE = 'logo.png';
const STORE_OPTIONS = { baseDir: APP_LOCAL_DATA_DIR };
const SAVE_FAILED = 'No se pudo guardar el faldón.';

// Strip loads and removals are committed one at a time and the latest load
// wins, so the strip shown and the strip stored always end up the same.
const stripChanges = new LatestWins();
// Counts committed changes; a restore that sees it move returns nothing.
let committedChanges = 0;

/** Stores the strip as a full-size PNG and gives that PNG's data URL. */
export async function saveLogoStrip(image: DecodedImage): Promise<string> {
  const canvas = document.createElement('canvas');
  const natural = imageSize(image);
  canvas.width = natural.width;
  canvas.height = natural.height;
  try {
    const context = canvas.getContext('2d');
    if (!context) throw new Error(SAVE_FAILED);
    context.drawImage(image, 0, 0);
    const png = await encodeCanvasPng(canvas, context, SAVE_FAILED);
    const dataUrl = await readDataUrl(png);
    if (capabilities().shell) await writeFile(STORE_FILE, new Uint8Array(await png.arrayBuffer()), STORE_OPTIONS);
    else await writeStoredStrip(png);
    return dataUrl;
  } finally {
    canvas.width = 0;
    canvas.height = 0;
  }
}

/** The stored strip, or null when there is none or it cannot be read; never raises. */
export async function restoreLogoStrip(): Promise<{ image: DecodedImage; dataUrl: string } | null> {
  const changesAtStart = committedChanges;
  try {
    let restored: { image: DecodedImage; dataUrl: string };
    if (capabilities().shell) {
      if (!(await exists(STORE_FILE, STORE_OPTIONS))) return null;
      const bytes = await readFile(STORE_FILE, STORE_OPTIONS);
      const png = new Blob([bytes as Uint8Array<ArrayBuffer>], { type: 'image/png' });
      restored = { image: await decodeImageBlob(png), dataUrl: await readDataUrl(png) };
    } else {
      const stored = await readStoredStrip();
      if (stored) {
        restored = { image: await decodeImageBlob(stored), dataUrl: await readDataUrl(stored) };
      } else {
        const legacy = legacyStripDataUrl();
        if (!legacy) return null;
        restored = { image: await loadImageUrl(legacy), dataUrl: legacy };
        // Moved once, in turn with loads and removals so it never overwrites a newer strip.
        const moved = await stripChanges.exclusive(async () => {
          if (committedChanges !== changesAtStart) return false;
          await writeStoredStrip(dataUrlBytes(legacy));
          return true;
        });
        if (!moved) return null;
      }
    }
    // A strip loaded or removed while this was reading is the newer truth.
    return committedChanges === changesAtStart ? restored : null;
  } catch (failure) {
    console.warn('Could not restore the logo strip:', failure);
    return null;
  }
}

/** Forgets the stored strip; existence is tested first, so a missing file is no failure. */
export async function removeLogoStrip(): Promise<void> {
  if (capabilities().shell) {
    if (await exists(STORE_FILE, STORE_OPTIONS)) await remove(STORE_FILE, STORE_OPTIONS);
  } else {
    await deleteStoredStrip();
  }
}

/** The strip zone's message for a file it cannot take. */
export const STRIP_UNSUPPORTED = 'Por favor, selecciona una imagen válida.';

export async function loadLogoStripFile(ctx: PageContext, file: File): Promise<void> {
  const zone = ctx.requireControl('logo-drop');
  if (classifyFile(file) !== 'image') {
    ctx.flashError(zone, STRIP_UNSUPPORTED);
    return;
  }
  const token = stripChanges.next();
  let committing = false;
  try {
    const image = await decodeImageFile(file);
    await stripChanges.commit(token, async () => {
      committing = true;
      // Stored before shown: a strip that cannot be stored is not used either.
      const dataUrl = await saveLogoStrip(image);
      committedChanges++;
      showLogoStrip(ctx, image, dataUrl);
      ctx.showStatus('Faldón de logos cargado y guardado.');
    });
  } catch (failure) {
    if (committing || stripChanges.isLatest(token)) ctx.flashError(zone, messageOf(failure, 'No se pudo cargar el faldón.'));
  }
}

/** Installs a strip: state, the picture in the zone, the one remove button, redraw. */
export function showLogoStrip(ctx: PageContext, image: DecodedImage, dataUrl: string): void {
  ctx.state.logoImage = image;
  ctx.state.logoDataUrl = dataUrl;
  const zone = ctx.requireControl('logo-drop');
  ctx.showThumbnail(zone, dataUrl, 'Faldón de logos cargado');
  if (!document.getElementById('logo-remove-btn')) zone.appendChild(makeRemoveButton(ctx));
  ctx.redrawPreview();
}

function makeRemoveButton(ctx: PageContext): HTMLButtonElement {
  const button = document.createElement('button');
  button.type = 'button';
  button.id = 'logo-remove-btn';
  button.className = 'remove-logo-btn';
  button.textContent = 'X';
  button.setAttribute('aria-label', 'Eliminar faldón de logos');
  button.addEventListener('click', (event) => {
    event.preventDefault();
    event.stopPropagation();
    void removeShownStrip(ctx);
  });
  return button;
}

async function removeShownStrip(ctx: PageContext): Promise<void> {
  await stripChanges.exclusive(async () => {
    try {
      await removeLogoStrip();
    } catch (failure) {
      ctx.showStatus(messageOf(failure, 'No se pudo eliminar el faldón guardado.'), true);
      return;
    }
    committedChanges++;
    ctx.state.logoImage = null;
    ctx.state.logoDataUrl = null;
    ctx.requireControl<HTMLInputElement>('logo-input').value = '';
    document.getElementById('logo-remove-btn')?.remove();
    ctx.clearThumbnail(ctx.requireControl('logo-drop'), ctx.logoZoneEmptyLabel);
    ctx.redrawPreview();
  });
}
