// Test page: exposes the composition engine on `window.composeTest` so
// end-to-end tests and benchmarks can draw with it in the real web view.
import { createCompositionState, type CompositionState } from '../../compose/state';
import { computeCanvasSize, computeCropGeometry, computeLayout, drawPhoto } from '../../compose/layout';
import { drawLogoStrip, renderComposition } from '../../compose/compositor';
import { drawDateStamp, stampDateText, stampGeometry, stampSizes, stampFont } from '../../compose/stamp';
import { markBackgroundRect, markRect } from '../../compose/mark-rect';
import { stampFontReady } from '../../compose/stamp-font';
import { imageSize } from '../../compose/image-size';
import { mosaicGrid, type FaceZone } from '../../compose/face-mosaic';
import { findFaces } from '../../input/face-detect';

/** A rectangle of an image to paint: [x, y, width, height, css colour or 'transparent']. */
type Patch = [number, number, number, number, string];

export interface ImageSpec {
  width: number;
  height: number;
  /** Background colour; 'transparent' leaves it clear. */
  fill: string;
  patches?: Patch[];
  /** 'png' (default) or 'jpeg'; 'canvas' returns the canvas itself. */
  kind?: 'png' | 'jpeg' | 'canvas';
  /** Fills the image with a coarse pattern instead, so scaling does real work. */
  noise?: boolean;
}

const images = new Map<string, CanvasImageSource>();

/** Makes a decoded <img> (as the loaders deliver) or a canvas, stored under `id`. */
async function makeImage(id: string, spec: ImageSpec): Promise<{ width: number; height: number }> {
  const c = document.createElement('canvas');
  c.width = spec.width;
  c.height = spec.height;
  const ctx = c.getContext('2d')!;
  if (spec.fill !== 'transparent') {
    ctx.fillStyle = spec.fill;
    ctx.fillRect(0, 0, spec.width, spec.height);
  }
  if (spec.noise) {
    const cell = 16;
    for (let y = 0; y < spec.height; y += cell) {
      for (let x = 0; x < spec.width; x += cell) {
        ctx.fillStyle = `rgb(${(x * 7) % 256},${(y * 5) % 256},${(x + y) % 256})`;
        ctx.fillRect(x, y, cell, cell);
      }
    }
  }
  for (const [x, y, w, h, colour] of spec.patches ?? []) {
    if (colour === 'transparent') ctx.clearRect(x, y, w, h);
    else {
      ctx.fillStyle = colour;
      ctx.fillRect(x, y, w, h);
    }
  }
  let result: CanvasImageSource = c;
  if (spec.kind !== 'canvas') {
    const type = spec.kind === 'jpeg' ? 'image/jpeg' : 'image/png';
    const blob = await new Promise<Blob | null>((resolve) => c.toBlob(resolve, type, 0.92));
    if (!blob) throw new Error('toBlob failed');
    const img = new Image();
    const url = URL.createObjectURL(blob);
    img.src = url;
    await img.decode();
    URL.revokeObjectURL(url);
    result = img;
  }
  images.set(id, result);
  return imageSize(result);
}

/** Decodes a file's bytes (base64) into an <img>, as the loaders deliver photos, stored under `id`. */
async function loadImage(id: string, base64: string, type: string): Promise<{ width: number; height: number }> {
  const bytes = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
  const url = URL.createObjectURL(new Blob([bytes], { type }));
  const img = new Image();
  img.src = url;
  await img.decode();
  URL.revokeObjectURL(url);
  images.set(id, img);
  return imageSize(img);
}

/** The zones hiding the faces of a stored image, or the detector's failure. */
async function faces(id: string): Promise<{ zones: FaceZone[]; times: unknown } | { error: string }> {
  try {
    const zones = await findFaces(images.get(id)!);
    return { zones, times: window.__rtvFaceTimes };
  } catch (e) {
    return { error: (e as Error).message };
  }
}

const image = (id: string | null | undefined): CanvasImageSource | null => (id ? images.get(id) ?? null : null);

export interface RenderArgs {
  photo?: string | null;
  strip?: string | null;
  mark?: string | null;
  /** Local date as [year, month 1-12, day]. */
  date?: [number, number, number] | null;
  state?: Partial<CompositionState>;
  /** Zones to hide, in the photo's relative units. */
  faces?: FaceZone[];
}

const stage = document.getElementById('stage') as HTMLCanvasElement;

function stateOf(args: RenderArgs): CompositionState {
  return { ...createCompositionState(), ...(args.state ?? {}) };
}

/** Draws into the page's canvas; returns its size. */
function render(args: RenderArgs, canvas: HTMLCanvasElement = stage): { width: number; height: number } {
  const date = args.date ? new Date(args.date[0], args.date[1] - 1, args.date[2]) : null;
  renderComposition(canvas, image(args.photo), image(args.strip), date, stateOf(args), image(args.mark), args.faces ?? []);
  return { width: canvas.width, height: canvas.height };
}

/** RGBA of each [x, y] point of the page's canvas. */
function pixels(points: Array<[number, number]>, canvas: HTMLCanvasElement = stage): number[][] {
  const ctx = canvas.getContext('2d')!;
  return points.map(([x, y]) => Array.from(ctx.getImageData(x, y, 1, 1).data));
}

/** All RGBA values of a rectangle of the page's canvas, row by row. */
function region(x: number, y: number, w: number, h: number, canvas: HTMLCanvasElement = stage): number[] {
  return Array.from(canvas.getContext('2d')!.getImageData(x, y, w, h).data);
}

/** The stamp text's measures in the stamp font, as the compositor measures them. */
function measureStamp(fontSize: number, text: string) {
  const ctx = document.createElement('canvas').getContext('2d')!;
  ctx.font = stampFont(fontSize);
  const m = ctx.measureText(text);
  return { width: m.width, ascent: m.actualBoundingBoxAscent, descent: m.actualBoundingBoxDescent, font: ctx.font };
}

/** Whether the Inter 700 face is loaded in the document. */
function stampFaceLoaded(): boolean {
  return [...document.fonts].some((f) => f.family.replace(/["']/g, '') === 'Inter' && f.weight === '700' && f.status === 'loaded');
}

/** A canvas that yields no 2D context, for the failure path. */
function renderWithoutContext(): { message: string; width: number; height: number } {
  const c = document.createElement('canvas');
  c.getContext('bitmaprenderer');
  try {
    renderComposition(c, null, null, null, createCompositionState());
    return { message: '', width: c.width, height: c.height };
  } catch (err) {
    return { message: (err as Error).message, width: c.width, height: c.height };
  }
}

const api = {
  createCompositionState,
  computeLayout,
  computeCanvasSize,
  computeCropGeometry,
  drawPhoto,
  renderComposition,
  drawLogoStrip,
  drawDateStamp,
  stampDateText,
  stampGeometry,
  stampSizes,
  markRect,
  markBackgroundRect,
  stampFontReady,
  imageSize,
  images,
  image,
  stage,
  makeImage,
  render,
  pixels,
  region,
  measureStamp,
  stampFaceLoaded,
  renderWithoutContext,
  mosaicGrid,
  loadImage,
  faces,
};

declare global {
  interface Window {
    composeTest: typeof api;
    composeTestReady: Promise<void>;
  }
}

window.composeTest = api;
window.composeTestReady = stampFontReady();
