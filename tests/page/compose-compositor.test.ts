import { describe, expect, it } from 'vitest';
import { renderComposition } from '../../compose/compositor';
import { createCompositionState, type BrandMark, type CompositionState } from '../../compose/state';
import { fakeCanvas, img, recordingContext } from './compose-fakes';

const state = (over: Partial<CompositionState>): CompositionState => ({ ...createCompositionState(), ...over });
const photo = img(4032, 3024);
const strip = img(1600, 200);
const markImage = img(1186, 384);
const date = new Date(2024, 2, 5);
const mark = (over: Partial<BrandMark> = {}): BrandMark => ({
  variant: 'v',
  background: 'circle',
  centerX: 0.5,
  centerY: 0.5,
  widthRatio: 0.1,
  ...over,
});

/** The drawing operations in order, with the source for drawImage calls. */
function layers(rc: ReturnType<typeof recordingContext>) {
  const names = new Map<unknown, string>([
    [photo, 'photo'],
    [strip, 'strip'],
    [markImage, 'mark'],
  ]);
  return rc.calls
    .filter((c) => ['drawImage', 'fillRect', 'fillText', 'fill', 'clip', 'arc'].includes(c.op))
    .map((c) => (c.op === 'drawImage' ? `draw ${names.get(c.args[0])}` : c.op));
}

describe('renderComposition', () => {
  it('paints the layers in their fixed order and sizes the canvas', () => {
    const rc = recordingContext();
    const canvas = fakeCanvas(rc.ctx);
    const st = state({
      format: 'original',
      logoPlacement: 'outside',
      timestampEnabled: true,
      timestampBackground: 'black',
      talveaMark: mark(),
    });
    renderComposition(canvas, photo, strip, date, st, markImage);
    expect([canvas.width, canvas.height]).toEqual([4032, 3528]);
    expect(layers(rc)).toEqual([
      'draw photo',
      'fillRect', // white band of the outside strip
      'draw strip',
      'fillRect', // stamp box
      'fillText',
      'clip',
      'arc',
      'fill',
      'draw mark',
    ]);
    const band = rc.calls.filter((c) => c.op === 'fillRect')[0];
    expect(band.args).toEqual([0, 3024, 4032, 504]);
    expect(band.state.fillStyle).toBe('#ffffff');
    // The backdrop is clipped to the photo band; the mark itself is not.
    const clipRect = rc.calls.filter((c) => c.op === 'rect').at(-1)!;
    expect(clipRect.args).toEqual([0, 0, 4032, 3024]);
    expect(rc.calls.find((c) => c.op === 'fill')!.state).toMatchObject({ clipped: true, fillStyle: '#ffffff' });
    expect(rc.calls.find((c) => c.op === 'drawImage' && c.args[0] === markImage)!.state.clipped).toBe(false);
  });

  it('without a photo: placeholder and strip only, even with stamp and mark set', () => {
    const rc = recordingContext();
    const canvas = fakeCanvas(rc.ctx);
    renderComposition(canvas, null, strip, date, state({ timestampEnabled: true, talveaMark: mark() }), markImage);
    expect(layers(rc)).toEqual(['fillRect', 'draw strip']);
    expect(rc.calls.find((c) => c.op === 'fillRect')!).toMatchObject({ args: [0, 0, 1440, 1080], state: { fillStyle: '#f0f0f0' } });
    expect([canvas.width, canvas.height]).toEqual([1440, 1080]);
  });

  it.each([
    { name: 'stamp off', st: { timestampEnabled: false }, d: date, want: ['draw photo'] },
    { name: 'no date', st: { timestampEnabled: true }, d: null, want: ['draw photo'] },
    { name: 'an invalid date is no date', st: { timestampEnabled: true }, d: new Date(Number.NaN), want: ['draw photo'] },
    { name: 'stamp on, no box', st: { timestampEnabled: true }, d: date, want: ['draw photo', 'fillText'] },
    { name: 'mark on the band edge: nothing, not even its backdrop', st: { talveaMark: mark({ centerX: 0 }) }, d: null, want: ['draw photo'] },
    { name: 'mark with a rectangle backdrop', st: { talveaMark: mark({ background: 'rectangle' }) }, d: null, want: ['draw photo', 'clip', 'fillRect', 'draw mark'] },
    { name: 'mark without backdrop', st: { talveaMark: mark({ background: 'none' }) }, d: null, want: ['draw photo', 'draw mark'] },
  ])('$name', ({ st, d, want }) => {
    const rc = recordingContext();
    renderComposition(fakeCanvas(rc.ctx), photo, null, d, state(st), markImage);
    expect(layers(rc)).toEqual(want);
  });

  it('a mark without its image is left out', () => {
    const rc = recordingContext();
    renderComposition(fakeCanvas(rc.ctx), photo, null, null, state({ talveaMark: mark() }));
    expect(layers(rc)).toEqual(['draw photo']);
  });

  it('fails with the Spanish message when there is no 2D context, after resizing', () => {
    const canvas = fakeCanvas(null);
    expect(() => renderComposition(canvas, null, null, null, state({ format: 'vertical' }))).toThrow(
      new Error('No se pudo crear el lienzo de imagen.'),
    );
    expect([canvas.width, canvas.height]).toEqual([1080, 1920]);
  });
});
