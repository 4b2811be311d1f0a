// A PDF document of A4 pages written by the page itself, laid out as the
// desktop engine's document: each page holds the optional strip header and
// the item's shadowed composition where the one-page PDF puts them. A page of
// a source PDF stays vectors (its content placed as a form, text kept) under
// the strip and the layers above it, over its shadow; a light photo page is
// built the same way with the photo as a JPEG; the strip is one image object
// for the whole document. Objects are written out as each page is finished and
// then forgotten, so a batch of photos is never held whole. Runs in a worker
// and in node.
import {
  PDFArray,
  PDFContentStream,
  PDFDocument,
  PDFName,
  PDFNumber,
  PDFObjectCopier,
  PDFRawStream,
  PDFRef,
  PDFStream,
  ParseSpeeds,
  decodePDFRawStream,
  type PDFDict,
  type PDFObject,
} from '@cantoo/pdf-lib';
import { isOpaque, pdfImageStream } from './flate-image';
import { A4_HEIGHT, A4_WIDTH, pdfPlacement, type PdfRect } from './pdf-layout';
import { SHADOW_MARGIN, opaqueShadowOnly, type StripEdge } from './shadow';
import { pageImageStreams, type PageImageStreams } from './pdf-image';
import type { PhotoDraw, StripDraw } from './pdf-layout';

export interface DocumentRaster {
  width: number;
  height: number;
  /** Straight RGBA. */
  data: Uint8Array | Uint8ClampedArray;
}

/** Where a source page's drawing lands on its page raster. */
export interface SourcePageView {
  /** 0-based page index in the source document. */
  pageIndex: number;
  /** The page's visible box in its user space: [x1, y1, x2, y2]. */
  box: [number, number, number, number];
  /** User space to the page raster's pixels, y down, rotation applied: the transform the raster was drawn with. */
  transform: [number, number, number, number, number, number];
}

export interface VectorPageInput {
  view: SourcePageView;
  /** Composition size in pixels. */
  width: number;
  height: number;
  photo: PhotoDraw;
  strip: StripDraw | null;
  /** Composition-sized layers above the strip, or null. */
  layers: DocumentRaster | null;
  edge: StripEdge;
}

/** A light photo page: the opaque photo layer as a JPEG, the strip and layers lossless over it. */
export interface LightPageInput {
  /** A baseline or progressive JPEG of the composition's size. */
  jpeg: Uint8Array;
  width: number;
  height: number;
  strip: StripDraw | null;
  layers: DocumentRaster | null;
  edge: StripEdge;
}

export interface PagePlacement {
  header: PdfRect | null;
  image: PdfRect;
}

type Matrix = [number, number, number, number, number, number];

/** `a` after `b`: the matrix applying `b` first, then `a`. */
function after(a: Matrix, b: Matrix): Matrix {
  return [
    a[0] * b[0] + a[2] * b[1],
    a[1] * b[0] + a[3] * b[1],
    a[0] * b[2] + a[2] * b[3],
    a[1] * b[2] + a[3] * b[3],
    a[0] * b[4] + a[2] * b[5] + a[4],
    a[1] * b[4] + a[3] * b[5] + a[5],
  ];
}

function n(v: number): string {
  const s = v.toFixed(4).replace(/0+$/, '').replace(/\.$/, '');
  return s === '-0' ? '0' : s;
}

/** Draws image `name` into `rect` (top-left page coordinates). */
function drawImage(name: string, rect: PdfRect): string {
  return `q ${n(rect.width)} 0 0 ${n(rect.height)} ${n(rect.x)} ${n(A4_HEIGHT - rect.y - rect.height)} cm /${name} Do Q\n`;
}

/** A rectangle in top-left page coordinates as PDF's x y w h. */
function rectOps(rect: PdfRect): string {
  return `${n(rect.x)} ${n(A4_HEIGHT - rect.y - rect.height)} ${n(rect.width)} ${n(rect.height)} re`;
}

/** The smallest rectangle holding every pixel that is not fully transparent, or null. */
function drawnBox(r: DocumentRaster): { x: number; y: number; width: number; height: number } | null {
  let x0 = r.width;
  let y0 = r.height;
  let x1 = 0;
  let y1 = 0;
  for (let y = 0; y < r.height; y++) {
    const row = y * r.width * 4;
    for (let x = 0; x < r.width; x++) {
      if (r.data[row + x * 4 + 3] === 0) continue;
      if (x < x0) x0 = x;
      if (x >= x1) x1 = x + 1;
      if (y < y0) y0 = y;
      if (y >= y1) y1 = y + 1;
    }
  }
  return x1 > x0 ? { x: x0, y: y0, width: x1 - x0, height: y1 - y0 } : null;
}

function crop(r: DocumentRaster, box: { x: number; y: number; width: number; height: number }): DocumentRaster {
  const data = new Uint8Array(box.width * box.height * 4);
  for (let y = 0; y < box.height; y++) {
    const from = ((box.y + y) * r.width + box.x) * 4;
    data.set(r.data.subarray(from, from + box.width * 4), y * box.width * 4);
  }
  return { width: box.width, height: box.height, data };
}

/** Size and colour components from a JPEG's frame header (SOFn), or null when it has none. */
export function jpegFrame(bytes: Uint8Array): { width: number; height: number; components: number } | null {
  if (bytes.length < 4 || bytes[0] !== 0xff || bytes[1] !== 0xd8) return null;
  let at = 2;
  while (at + 4 <= bytes.length) {
    if (bytes[at] !== 0xff) return null;
    const marker = bytes[at + 1];
    if (marker === 0xff) {
      at += 1;
      continue;
    }
    const length = (bytes[at + 2] << 8) | bytes[at + 3];
    // Start of frame: every SOFn but DHT (C4), JPG (C8) and DAC (CC).
    if (marker >= 0xc0 && marker <= 0xcf && marker !== 0xc4 && marker !== 0xc8 && marker !== 0xcc) {
      if (at + 10 > bytes.length) return null;
      return {
        height: (bytes[at + 5] << 8) | bytes[at + 6],
        width: (bytes[at + 7] << 8) | bytes[at + 8],
        components: bytes[at + 9],
      };
    }
    if (marker === 0xda || length < 2) return null;
    at += 2 + length;
  }
  return null;
}

/** A layered page's size, strip rectangle and layers can be drawn. */
function overlaysUsable(input: { width: number; height: number; strip: StripDraw | null; layers: DocumentRaster | null }): boolean {
  const { width: cw, height: ch, strip, layers } = input;
  return (
    cw > 0 &&
    ch > 0 &&
    (!strip || finite(strip.x, strip.y, strip.width, strip.height)) &&
    (!layers || (validRaster(layers) && layers.width === cw && layers.height === ch))
  );
}

function finite(...values: number[]): boolean {
  return values.every((v) => Number.isFinite(v));
}

function validRaster(r: DocumentRaster): boolean {
  return r.width > 0 && r.height > 0 && Number.isInteger(r.width) && Number.isInteger(r.height) && r.data.length === r.width * r.height * 4;
}

/** Where a document's bytes go, in order, as they are written. */
export interface ByteSink {
  write(chunk: Uint8Array): void;
}

/** A sink that keeps the document in memory. */
export class MemorySink implements ByteSink {
  private readonly chunks: Uint8Array[] = [];
  private length = 0;

  write(chunk: Uint8Array): void {
    this.chunks.push(chunk);
    this.length += chunk.length;
  }

  /** Everything written, in one piece. */
  bytes(): Uint8Array {
    const out = new Uint8Array(this.length);
    let at = 0;
    for (const c of this.chunks) {
      out.set(c, at);
      at += c.length;
    }
    return out;
  }
}

function ascii(text: string): Uint8Array {
  const out = new Uint8Array(text.length);
  for (let i = 0; i < text.length; i++) out[i] = text.charCodeAt(i);
  return out;
}

/** A source PDF's document and the one copier that shares its fonts and images between the pages taken from it. */
interface Source {
  document: PDFDocument;
  copier: PDFObjectCopier;
}

const shadowKey = (width: number, height: number, edge: StripEdge): string => `${width}x${height}:${edge}`;

/** Shadows kept compressed, by size and edge; a save uses one or two. */
const SHADOWS_KEPT = 4;
const shadowCache = new Map<string, Promise<{ width: number; height: number; colour: Uint8Array; alpha: Uint8Array }>>();

/**
 * The shadow of an opaque composition of this size, made and compressed once
 * for every document this worker writes: each one-page PDF of an archive
 * carries the same one, and a document only refers to its image.
 */
function shadowStreams(width: number, height: number, edge: StripEdge) {
  const key = shadowKey(width, height, edge);
  let streams = shadowCache.get(key);
  if (!streams) {
    streams = (async () => {
      const shadow = opaqueShadowOnly(width, height, edge);
      const alpha = await pdfImageStream(shadow.data, shadow.width, shadow.height, 'alpha');
      const colour = await pdfImageStream(shadow.data, shadow.width, shadow.height, 'colour');
      return { width: shadow.width, height: shadow.height, colour, alpha };
    })();
    streams.catch(() => shadowCache.delete(key));
    shadowCache.set(key, streams);
    if (shadowCache.size > SHADOWS_KEPT) shadowCache.delete(shadowCache.keys().next().value!);
  }
  return streams;
}

export class PageDocumentWriter {
  private readonly doc: PDFDocument;
  private stripRef: Promise<PDFRef> | null = null;
  private readonly sources = new Map<number, Source | null>();
  // Pages of one document mostly share their composition size: one shadow image per size and edge.
  private readonly shadows = new Map<string, Promise<PDFRef>>();
  private readonly pageRefs: PDFRef[] = [];
  // Written as the last objects: the page tree learns its pages at the end.
  private readonly pagesRef: PDFRef;
  private readonly lastObjects: Set<PDFRef>;
  private readonly offsets = new Map<number, number>();
  private written = 0;
  private finished = false;

  private constructor(
    doc: PDFDocument,
    private readonly strip: DocumentRaster | null,
    private readonly header: boolean,
    private readonly failureText: string,
    private readonly out: ByteSink,
  ) {
    this.doc = doc;
    const { context } = doc;
    this.pagesRef = doc.catalog.get(PDFName.of('Pages')) as PDFRef;
    this.lastObjects = new Set([context.trailerInfo.Root, context.trailerInfo.Info, this.pagesRef].filter((r): r is PDFRef => r instanceof PDFRef));
    const head = new Uint8Array(context.header.sizeInBytes() + 1);
    context.header.copyBytesInto(head, 0);
    head[head.length - 1] = 0x0a;
    this.emit(head);
  }

  /** `strip` serves the header (when `header`) and the strip of every vector page; the file goes to `out` as it is written. */
  static async create(strip: DocumentRaster | null, header: boolean, failureText: string, stripFailureText: string, out: ByteSink) {
    if (strip && !validRaster(strip)) throw new Error(stripFailureText);
    const doc = await PDFDocument.create({ updateMetadata: false });
    doc.setCreator('Rerar TALVEA Vovi');
    return new PageDocumentWriter(doc, strip, header && strip !== null, failureText, out);
  }

  get pages(): number {
    return this.pageRefs.length;
  }

  private emit(bytes: Uint8Array): void {
    this.out.write(bytes);
    this.written += bytes.length;
  }

  private writeObject(ref: PDFRef, object: PDFObject): void {
    const head = `${ref.objectNumber} ${ref.generationNumber} obj\n`;
    const bytes = new Uint8Array(head.length + object.sizeInBytes() + 8);
    bytes.set(ascii(head));
    const end = head.length + object.copyBytesInto(bytes, head.length);
    bytes.set(ascii('\nendobj\n'), end);
    this.offsets.set(ref.objectNumber, this.written);
    this.emit(bytes);
  }

  /** Writes every object made so far (all but the last ones) and lets them go. */
  private writeFinishedObjects(): void {
    const { context } = this.doc;
    for (const [ref, object] of context.enumerateIndirectObjects()) {
      if (this.lastObjects.has(ref)) continue;
      this.writeObject(ref, object);
      context.delete(ref);
    }
  }

  /** Opens a source PDF for the vector pages taken from it; false when it cannot be read (its pages go out as rasters). */
  async addSource(key: number, bytes: Uint8Array): Promise<boolean> {
    if (this.sources.has(key)) return this.sources.get(key) !== null;
    let source: Source | null = null;
    try {
      // An encrypted document's streams would be copied still encrypted: its pages stay rasters.
      const document = await PDFDocument.load(bytes, { updateMetadata: false, parseSpeed: ParseSpeeds.Fastest });
      if (!document.isEncrypted && document.getPageCount() > 0) source = { document, copier: PDFObjectCopier.for(document.context, this.doc.context) };
    } catch (failure) {
      console.warn('Unreadable source PDF:', failure);
    }
    this.sources.set(key, source);
    return source !== null;
  }

  private async image(raster: DocumentRaster, withAlpha: boolean): Promise<PDFRef> {
    const { width, height, data } = raster;
    const alpha = withAlpha ? await pdfImageStream(data, width, height, 'alpha') : null;
    return this.streamImage(width, height, await pdfImageStream(data, width, height, 'colour'), alpha);
  }

  /** An image object from its compressed colour and, where given, its alpha as a soft mask. */
  private streamImage(width: number, height: number, colour: Uint8Array, alpha: Uint8Array | null): PDFRef {
    const { context } = this.doc;
    const parms = (colours: number) => ({ Predictor: 12, Colors: colours, BitsPerComponent: 8, Columns: width });
    const base = { Type: 'XObject', Subtype: 'Image', Width: width, Height: height, BitsPerComponent: 8, Filter: 'FlateDecode' };
    const mask = alpha ? context.register(PDFRawStream.of(context.obj({ ...base, ColorSpace: 'DeviceGray', DecodeParms: parms(1) }), alpha)) : undefined;
    const dict = context.obj({ ...base, ColorSpace: 'DeviceRGB', DecodeParms: parms(3), ...(mask ? { SMask: mask } : {}) });
    return context.register(PDFRawStream.of(dict, colour));
  }

  private stripImage(): Promise<PDFRef> {
    if (!this.strip) return Promise.reject(new Error(this.failureText));
    this.stripRef ??= this.image(this.strip, !isOpaque(this.strip.data));
    return this.stripRef;
  }

  private opaqueShadow(width: number, height: number, edge: StripEdge): Promise<PDFRef> {
    const key = shadowKey(width, height, edge);
    let ref = this.shadows.get(key);
    if (!ref) {
      ref = shadowStreams(width, height, edge).then((s) => this.streamImage(s.width, s.height, s.colour, s.alpha));
      this.shadows.set(key, ref);
    }
    return ref;
  }

  private newPage(content: string, objects: Record<string, PDFRef>): void {
    if (this.finished) throw new Error(this.failureText);
    const { context } = this.doc;
    const page = context.obj({
      Type: 'Page',
      Parent: this.pagesRef,
      MediaBox: [0, 0, A4_WIDTH, A4_HEIGHT],
      Resources: { XObject: objects },
      Contents: context.register(context.stream(content)),
    });
    this.pageRefs.push(context.register(page));
    this.writeFinishedObjects();
  }

  private placement(width: number, height: number): PagePlacement {
    const strip = this.header && this.strip ? { width: this.strip.width, height: this.strip.height } : null;
    return pdfPlacement(width + 2 * SHADOW_MARGIN, height + 2 * SHADOW_MARGIN, strip);
  }

  /**
   * A page holding the composition's raster with its shadow, as the one-page
   * PDF. An opaque composition (any photo) goes over the shadow made once for
   * its size, as the engine's layered pages do, instead of into a shadowed copy.
   */
  async addRasterPage(composition: DocumentRaster, edge: StripEdge): Promise<PagePlacement> {
    if (!validRaster(composition)) throw new Error(this.failureText);
    return this.addImagePage(await pageImageStreams(composition, edge, this.failureText), edge);
  }

  /** `addRasterPage` for a composition already compressed (in an encoding worker, while other pages were written). */
  async addImagePage(image: PageImageStreams, edge: StripEdge): Promise<PagePlacement> {
    const { width, height, colour, alpha } = image;
    if (image.opaque) {
      const page = await this.layeredPage(width, height, edge);
      page.objects.P1 = this.streamImage(width, height, colour, null);
      this.newPage(page.content + drawImage('P1', page.at(0, 0, width, height)), page.objects);
      return page.placement;
    }
    if (!alpha) throw new Error(this.failureText);
    const placement = this.placement(width - 2 * SHADOW_MARGIN, height - 2 * SHADOW_MARGIN);
    const objects: Record<string, PDFRef> = { I1: this.streamImage(width, height, colour, alpha) };
    let content = '';
    if (placement.header) {
      objects.I2 = await this.stripImage();
      content += drawImage('I2', placement.header);
    }
    content += drawImage('I1', placement.image);
    this.newPage(content, objects);
    return placement;
  }

  /**
   * The source page as a form of its own content and resources, or null when
   * its content cannot be read (it is then left out of the document).
   */
  private pageForm(source: Source, view: SourcePageView): PDFRef | null {
    const pages = source.document.getPages();
    if (view.pageIndex < 0 || view.pageIndex >= pages.length) return null;
    const node = pages[view.pageIndex].node;
    // Read first, so that a page that fails copies nothing into the document.
    let content: Uint8Array;
    let resources: PDFDict | undefined;
    try {
      const contents = node.Contents();
      const streams: PDFStream[] = [];
      if (contents instanceof PDFStream) streams.push(contents);
      else if (contents instanceof PDFArray) {
        for (let i = 0; i < contents.size(); i++) streams.push(contents.lookup(i, PDFStream));
      } else return null;
      const parts: Uint8Array[] = [];
      for (const stream of streams) {
        if (stream instanceof PDFRawStream) parts.push(decodePDFRawStream(stream).decode());
        else if (stream instanceof PDFContentStream) parts.push(stream.getUnencodedContents());
        else return null;
      }
      let size = 0;
      for (const p of parts) size += p.length + 1;
      content = new Uint8Array(size);
      let at = 0;
      for (const p of parts) {
        content.set(p, at);
        content[at + p.length] = 0x0a;
        at += p.length + 1;
      }
      const inherited = node.getInheritableAttribute(PDFName.Resources);
      resources = inherited ? (source.document.context.lookup(inherited) as PDFDict | undefined) : undefined;
    } catch (failure) {
      console.warn('Unreadable PDF page:', failure);
      return null;
    }
    const { context } = this.doc;
    const form = context.flateStream(content, {
      Type: 'XObject',
      Subtype: 'Form',
      FormType: 1,
      BBox: view.box,
      Matrix: [1, 0, 0, 1, 0, 0],
      Resources: resources ? source.copier.copy(resources) : context.obj({}),
    });
    return context.register(form);
  }

  /**
   * A page whose photo is the source page's own drawing; false when that
   * cannot be drawn (nothing is added: the caller adds the raster instead).
   */
  async addVectorPage(sourceKey: number, input: VectorPageInput): Promise<PagePlacement | null> {
    const source = this.sources.get(sourceKey);
    if (!source) return null;
    const { photo: p, view, width: cw, height: ch } = input;
    const usable =
      overlaysUsable(input) &&
      [p.rasterWidth, p.rasterHeight, p.sw, p.sh, p.dw, p.dh].every((v) => Number.isFinite(v) && v > 0) &&
      finite(p.sx, p.sy, p.dx, p.dy, ...view.box, ...view.transform);
    if (!usable) return null;
    const form = this.pageForm(source, view);
    if (!form) return null;

    const page = await this.layeredPage(cw, ch, input.edge);
    const { placement, objects, at, s, ox, oy } = page;
    objects.P1 = form;
    let { content } = page;

    // The photo: clipped to its destination (and the canvas) as drawImage is, on white as the raster is.
    const cx0 = Math.max(p.dx, 0);
    const cy0 = Math.max(p.dy, 0);
    const cx1 = Math.min(p.dx + p.dw, cw);
    const cy1 = Math.min(p.dy + p.dh, ch);
    if (cx1 > cx0 && cy1 > cy0) {
      const clip = rectOps(at(cx0, cy0, cx1 - cx0, cy1 - cy0));
      // Source user space → raster pixels → composition pixels → page points (y down) → PDF.
      let m: Matrix = view.transform;
      m = after([p.dw / p.sw, 0, 0, p.dh / p.sh, p.dx - (p.sx * p.dw) / p.sw, p.dy - (p.sy * p.dh) / p.sh], m);
      m = after([s, 0, 0, s, ox, oy], m);
      m = after([1, 0, 0, -1, 0, A4_HEIGHT], m);
      content += `q ${clip} W n 1 1 1 rg ${clip} f ${m.map(n).join(' ')} cm /P1 Do Q\n`;
    }

    content += await this.overPhoto(input, at, objects);
    this.newPage(content, objects);
    return placement;
  }

  /**
   * A layered page's start: the header, the composition's shadow alone (the
   * page's own layers cover the composition), and where composition pixels
   * lie on the page. The caller adds the photo under the strip.
   */
  private async layeredPage(cw: number, ch: number, edge: StripEdge) {
    const placement = this.placement(cw, ch);
    const objects: Record<string, PDFRef> = {};
    let content = '';
    if (placement.header) {
      objects.I2 = await this.stripImage();
      content += drawImage('I2', placement.header);
    }
    objects.I1 = await this.opaqueShadow(cw, ch, edge);
    content += drawImage('I1', placement.image);
    const s = placement.image.width / (cw + 2 * SHADOW_MARGIN); // points per composition pixel
    const ox = placement.image.x + SHADOW_MARGIN * s;
    const oy = placement.image.y + SHADOW_MARGIN * s;
    const at = (x: number, y: number, w: number, h: number): PdfRect => ({ x: ox + x * s, y: oy + y * s, width: w * s, height: h * s });
    return { placement, objects, content, s, ox, oy, at };
  }

  /** The strip (and an outside strip's white band), then the layers above it, over a layered page's photo. */
  private async overPhoto(
    input: { width: number; strip: StripDraw | null; layers: DocumentRaster | null },
    at: (x: number, y: number, w: number, h: number) => PdfRect,
    objects: Record<string, PDFRef>,
  ): Promise<string> {
    let content = '';
    const sd = input.strip;
    if (sd && this.strip) {
      if (sd.outside) content += `q 1 1 1 rg ${rectOps(at(0, sd.y, input.width, sd.height))} f Q\n`;
      if (sd.width > 0 && sd.height > 0) {
        objects.I2 = await this.stripImage();
        content += drawImage('I2', at(sd.x, sd.y, sd.width, sd.height));
      }
    }
    if (input.layers) {
      const box = drawnBox(input.layers);
      if (box) {
        objects.I3 = await this.image(crop(input.layers, box), true);
        content += drawImage('I3', at(box.x, box.y, box.width, box.height));
      }
    }
    return content;
  }

  /** The JPEG as an image object, its colour space read from its frame header. */
  private jpegImage(jpeg: Uint8Array, width: number, height: number): PDFRef {
    const frame = jpegFrame(jpeg);
    if (!frame || frame.width !== width || frame.height !== height || (frame.components !== 1 && frame.components !== 3)) {
      throw new Error(this.failureText);
    }
    const { context } = this.doc;
    const dict = context.obj({
      Type: 'XObject',
      Subtype: 'Image',
      Width: width,
      Height: height,
      BitsPerComponent: 8,
      ColorSpace: frame.components === 3 ? 'DeviceRGB' : 'DeviceGray',
      Filter: 'DCTDecode',
    });
    return context.register(PDFRawStream.of(dict, jpeg));
  }

  /** A photo page made light: its shadow, the JPEG photo, then the strip and the layers above it. */
  async addLightPage(input: LightPageInput): Promise<PagePlacement> {
    const { width: cw, height: ch } = input;
    if (!overlaysUsable(input) || !Number.isInteger(cw) || !Number.isInteger(ch)) throw new Error(this.failureText);
    const photo = this.jpegImage(input.jpeg, cw, ch);
    const page = await this.layeredPage(cw, ch, input.edge);
    const { placement, objects, at } = page;
    objects.P1 = photo;
    let { content } = page;
    content += drawImage('P1', at(0, 0, cw, ch));
    content += await this.overPhoto(input, at, objects);
    this.newPage(content, objects);
    return placement;
  }

  /** Ends the document: the page tree, the catalogue and the cross-reference table. At least one page is needed. */
  async finish(): Promise<void> {
    if (this.pageRefs.length === 0 || this.finished) throw new Error(this.failureText);
    this.finished = true;
    const { context } = this.doc;
    const tree = context.lookup(this.pagesRef) as PDFDict;
    tree.set(PDFName.of('Kids'), context.obj(this.pageRefs));
    tree.set(PDFName.of('Count'), PDFNumber.of(this.pageRefs.length));
    for (const [ref, object] of context.enumerateIndirectObjects()) {
      this.writeObject(ref, object);
      context.delete(ref);
    }
    const size = context.largestObjectNumber + 1;
    const startXref = this.written;
    // Numbers given out but never used (a copied reference to nothing) are free entries.
    let table = `xref\n0 ${size}\n0000000000 65535 f \n`;
    for (let number = 1; number < size; number++) {
      const at = this.offsets.get(number);
      table += at === undefined ? '0000000000 65535 f \n' : `${String(at).padStart(10, '0')} 00000 n \n`;
    }
    const { Root, Info } = context.trailerInfo;
    table += `trailer\n<< /Size ${size} /Root ${Root} ${Info ? `/Info ${Info} ` : ''}>>\nstartxref\n${startXref}\n%%EOF\n`;
    this.emit(ascii(table));
  }
}

/**
 * One composition as a whole one-page document (a single PDF file, an
 * archive's PDF entry), laid out as a page of a longer document: `strip`,
 * when given, is the header above it.
 */
export async function onePagePdf(
  composition: DocumentRaster,
  edge: StripEdge,
  strip: DocumentRaster | null,
  failureText: string,
  stripFailureText: string,
): Promise<Uint8Array> {
  const out = new MemorySink();
  const writer = await PageDocumentWriter.create(strip, strip !== null, failureText, stripFailureText, out);
  await writer.addRasterPage(composition, edge);
  await writer.finish();
  return out.bytes();
}
