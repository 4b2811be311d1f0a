// A batch of HEIC photos saved as a ZIP of PNGs by the page's own decoder, in
// the program's web view and in Chromium: each photo a flat colour of its own
// with a capture date of its own, so every entry shows which photo it holds
// and the archive's order shows the batch's order.
import assert from 'node:assert/strict';
import { join } from 'node:path';
import * as fx from './fixtures.mjs';
import { ensureDir, extractZip, imageInfo, pixelRgb, zipEntries } from './export-fixtures.mjs';

const COLOURS = [[230, 30, 30], [30, 200, 40], [40, 60, 220], [240, 230, 40], [200, 40, 220]];

/**
 * The photos (1024 x 1024, a 2 x 2 grid, so each decode takes a while) and
 * the entries the archive must hold, in order. Dates run backwards, so the
 * entries' names sort against the batch's order.
 */
export function makeHeicBatch(dir) {
  return COLOURS.map((rgb, i) => {
    const day = String(28 - i);
    const file = fx.makePhoneHeic(join(dir, `lote-${i + 1}.heic`), {
      rgbs: [rgb], tile: [512, 512], columns: 2, rows: 2, dateTimeOriginal: `2024:03:${day} 10:00:00`,
    });
    const [libheif] = fx.filePixels(fx.heifConvert(file), [[512, 512]]);
    return { file, entry: `${day}-03-24(1).png`, rgb: libheif };
  });
}

/** The archive holds one entry per photo, in the batch's order, each showing its own photo at its centre. */
export function assertArchiveInOrder(zip, batch, dir) {
  assert.deepEqual(zipEntries(zip).map((e) => e.name), batch.map((b) => b.entry));
  const out = extractZip(zip, ensureDir(join(dir, 'extraido')));
  for (const { entry, rgb } of batch) {
    const path = join(out, entry);
    const { width, height } = imageInfo(path);
    const centre = pixelRgb(path, width >> 1, height >> 1);
    assert.ok(centre.every((v, k) => Math.abs(v - rgb[k]) <= 3), `${entry}: ${centre}, photo ${rgb}`);
  }
}
