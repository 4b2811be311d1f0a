// Stand-ins for decoded images and 2D contexts in the node test environment.
import type { DrawableImage } from '../../compose/image-size';

export function img(width: number, height: number): DrawableImage {
  return { naturalWidth: width, naturalHeight: height, width: 0, height: 0 } as unknown as DrawableImage;
}

export interface Call {
  op: string;
  args: unknown[];
  state: { fillStyle: unknown; shadowColor: unknown; shadowBlur: unknown; font: unknown; clipped: boolean };
}

/** A 2D context that records calls with the bits of drawing state each layer sets. */
export function recordingContext(measure = { width: 100, ascent: 20, descent: 3 }) {
  const calls: Call[] = [];
  const stack: Array<Record<string, unknown>> = [];
  const st: Record<string, unknown> = {
    fillStyle: '#000000',
    shadowColor: 'rgba(0, 0, 0, 0)',
    shadowBlur: 0,
    shadowOffsetX: 0,
    shadowOffsetY: 0,
    font: '10px sans-serif',
    textAlign: 'start',
    textBaseline: 'alphabetic',
    clipped: false,
  };
  const rec = (op: string, args: unknown[]) =>
    calls.push({
      op,
      args,
      state: {
        fillStyle: st.fillStyle,
        shadowColor: st.shadowColor,
        shadowBlur: st.shadowBlur,
        font: st.font,
        clipped: st.clipped as boolean,
      },
    });
  const ctx = new Proxy(st, {
    get(target, prop) {
      if (prop === 'save') return () => (rec('save', []), stack.push({ ...target }));
      if (prop === 'restore') return () => (rec('restore', []), Object.assign(target, stack.pop()));
      if (prop === 'clip') return () => (rec('clip', []), (target.clipped = true));
      if (prop === 'measureText')
        return (t: string) => (
          rec('measureText', [t]),
          { width: measure.width, actualBoundingBoxAscent: measure.ascent, actualBoundingBoxDescent: measure.descent }
        );
      if (typeof prop === 'string' && prop in target) return target[prop];
      return (...args: unknown[]) => rec(String(prop), args);
    },
    set(target, prop, value) {
      target[prop as string] = value;
      rec(`set:${String(prop)}`, [value]);
      return true;
    },
  });
  return { ctx: ctx as unknown as CanvasRenderingContext2D, calls, st };
}

export function fakeCanvas(ctx: CanvasRenderingContext2D | null) {
  const canvas = { width: 300, height: 150, getContext: (kind: string) => (kind === '2d' ? ctx : null) };
  return canvas as unknown as HTMLCanvasElement;
}
