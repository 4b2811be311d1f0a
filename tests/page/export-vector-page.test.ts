// The rectangles handed to the native writer for a PDF page kept as vectors
// are the ones the compositor draws with, in every format, fit, pan and strip
// placement; the layers above the strip are the compositor's own calls with
// the photo and the strip left out.
import { describe, expect, it } from 'vitest';
import { renderComposition, renderLayersAboveStrip } from '../../compose/compositor';
import { createCompositionState, type CompositionState, type DecodedImage } from '../../compose/state';
import { vectorPageGeometry } from '../../export/vector-page';
import { fakeCanvas, img, recordingContext } from './compose-fakes';

const page = img(1224, 1584); // a portrait page raster
const strip = img(1600, 200);
const markImage = img(1186, 384);
const date = new Date(2024, 2, 5);

const state = (over: Partial<CompositionState>): CompositionState => ({
  ...createCompositionState(),
  logoImage: strip as unknown as DecodedImage,
  ...over,
});

const cases: Array<[string, Partial<CompositionState>]> = [
  ['four-three crop, centred', {}],
  ['square crop panned to the top', { format: 'square', panY: 0 }],
  ['horizontal crop panned to the bottom, strip on top', { format: 'horizontal', panY: 1, logoPosition: 'top' }],
  ['vertical stretch', { format: 'vertical', fitMode: 'stretch' }],
  ['instagram, outside strip at the bottom', { format: 'instagram', logoPlacement: 'outside' }],
  ['original, outside strip on top', { format: 'original', logoPlacement: 'outside', logoPosition: 'top' }],
  ['original, inside strip', { format: 'original' }],
  ['no strip', { format: 'facebook', logoImage: null }],
];

describe('vectorPageGeometry', () => {
  it.each(cases)('%s: the compositor draws the photo and the strip exactly there', (_name, over) => {
    const st = state(over);
    const rc = recordingContext();
    const canvas = fakeCanvas(rc.ctx);
    renderComposition(canvas, page, st.logoImage, date, st, null);
    const g = vectorPageGeometry({ width: 1224, height: 1584 }, st)!;
    expect([g.width, g.height]).toEqual([canvas.width, canvas.height]);

    const draws = rc.calls.filter((c) => c.op === 'drawImage');
    const photoCall = draws.find((c) => c.args[0] === page)!.args.slice(1) as number[];
    // drawImage(photo, dx, dy) is the whole raster at its own size.
    const full = photoCall.length === 2 ? [0, 0, 1224, 1584, photoCall[0], photoCall[1], 1224, 1584] : photoCall;
    const p = g.photo;
    expect([p.sx, p.sy, p.sw, p.sh, p.dx, p.dy, p.dw, p.dh]).toEqual(full);
    expect([p.rasterWidth, p.rasterHeight]).toEqual([1224, 1584]);

    const stripCall = draws.find((c) => c.args[0] === strip);
    if (!st.logoImage) {
      expect(g.strip).toBeNull();
      return;
    }
    expect([g.strip!.x, g.strip!.y, g.strip!.width, g.strip!.height]).toEqual(stripCall!.args.slice(1));
    const band = rc.calls.find((c) => c.op === 'fillRect');
    expect(g.strip!.outside).toBe(band !== undefined);
    if (band) expect(band.args).toEqual([0, g.strip!.y, g.width, g.strip!.height]);
  });

  it('gives nothing for a page without pixels', () => {
    expect(vectorPageGeometry({ width: 0, height: 10 }, state({}))).toBeNull();
  });
});

describe('renderLayersAboveStrip', () => {
  const ops = (rc: ReturnType<typeof recordingContext>) =>
    rc.calls.filter((c) => !c.op.startsWith('set:') && c.op !== 'getContext').map((c) => [c.op, c.args]);

  it('draws what the compositor draws after the strip, and nothing of the page or the strip', () => {
    const st = state({
      format: 'original',
      logoPlacement: 'outside',
      timestampEnabled: true,
      timestampBackground: 'black',
      talveaMark: { variant: 'v', background: 'circle', centerX: 0.3, centerY: 0.6, widthRatio: 0.2 },
    });
    const whole = recordingContext();
    renderComposition(fakeCanvas(whole.ctx), page, strip, date, st, markImage);
    const layers = recordingContext();
    const canvas = fakeCanvas(layers.ctx);
    expect(renderLayersAboveStrip(canvas, { width: 1224, height: 1584 }, { width: 1600, height: 200 }, date, st, markImage)).toBe(
      true,
    );
    const all = ops(whole);
    const afterStrip = all.slice(all.findIndex(([op, args]) => op === 'drawImage' && (args as unknown[])[0] === strip) + 1);
    expect(ops(layers)).toEqual(afterStrip);
    expect([canvas.width, canvas.height]).toEqual([1224, 1584 + 153]);
  });

  it('reports an empty layer when there is neither stamp nor mark', () => {
    const rc = recordingContext();
    expect(renderLayersAboveStrip(fakeCanvas(rc.ctx), { width: 100, height: 80 }, null, date, state({}), markImage)).toBe(false);
    expect(rc.calls.filter((c) => c.op === 'drawImage' || c.op.startsWith('fill'))).toEqual([]);
  });
});
