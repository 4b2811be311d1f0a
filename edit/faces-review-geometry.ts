// Zones drawn, placed, moved and resized in the faces review, in canvas
// pixels of the composition and stored in the photo's relative units through
// the photo's placement. Pure: each call returns a new record and keeps the
// zone's other fields.
import type { CanvasLayout, PhotoState } from '../compose/layout';
import type { PixelSize } from '../compose/image-size';
import { photoBand, zoneOfCanvasRect, zoneToCanvas, type CanvasRect, type FaceZone } from '../compose/face-mosaic';

/** A drawn zone narrower or shorter than this share of the canvas's shorter side is a slip of the hand. */
export const LEAST_ZONE_SHARE = 0.02;
/** A zone added by key: a square this share of the photo band's shorter side, at the band's centre. */
export const NEW_ZONE_SHARE = 0.2;

export interface CanvasPoint {
  x: number;
  y: number;
}

interface Placement {
  photo: PixelSize;
  layout: CanvasLayout;
  state: PhotoState;
}

function leastSide(layout: CanvasLayout): number {
  return LEAST_ZONE_SHARE * Math.min(layout.width, layout.height);
}

/** The part of `r` inside `band`, or null when none is. */
function cut(r: CanvasRect, band: CanvasRect): CanvasRect | null {
  const x0 = Math.max(r.x, band.x);
  const y0 = Math.max(r.y, band.y);
  const x1 = Math.min(r.x + r.width, band.x + band.width);
  const y1 = Math.min(r.y + r.height, band.y + band.height);
  return x1 > x0 && y1 > y0 ? { x: x0, y: y0, width: x1 - x0, height: y1 - y0 } : null;
}

/** `r` moved the least to lie inside `band` (its top left corner kept in when it is larger). */
function inside(r: CanvasRect, band: CanvasRect): CanvasRect {
  const x = Math.max(band.x, Math.min(r.x, band.x + band.width - r.width));
  const y = Math.max(band.y, Math.min(r.y, band.y + band.height - r.height));
  return { ...r, x, y };
}

/** The rectangle a drag spans from `from` to `to`, cut to the photo band; null outside it. */
export function dragRect(from: CanvasPoint, to: CanvasPoint, p: Placement): CanvasRect | null {
  const band = photoBand(p.photo, p.layout, p.state);
  if (!band) return null;
  const spanned = {
    x: Math.min(from.x, to.x),
    y: Math.min(from.y, to.y),
    width: Math.abs(to.x - from.x),
    height: Math.abs(to.y - from.y),
  };
  return cut(spanned, band);
}

/** The zone a drag adds, kept as drawn; null for a slip smaller than the least zone. */
export function zoneOfDrag(from: CanvasPoint, to: CanvasPoint, p: Placement): FaceZone | null {
  const r = dragRect(from, to, p);
  const least = leastSide(p.layout);
  if (!r || r.width < least || r.height < least) return null;
  return zoneOfCanvasRect(r, p.photo, p.layout, p.state);
}

/** A square zone at the centre of the photo band, to be moved into place by keys. */
export function centredZone(p: Placement): FaceZone | null {
  const band = photoBand(p.photo, p.layout, p.state);
  if (!band) return null;
  const side = Math.max(leastSide(p.layout), NEW_ZONE_SHARE * Math.min(band.width, band.height));
  const r = { x: band.x + (band.width - side) / 2, y: band.y + (band.height - side) / 2, width: side, height: side };
  return zoneOfCanvasRect(r, p.photo, p.layout, p.state);
}

function replaced(zone: FaceZone, r: CanvasRect, p: Placement): FaceZone {
  const z = zoneOfCanvasRect(r, p.photo, p.layout, p.state);
  return z ? { ...zone, ...z } : zone;
}

/** The zone moved by (dx, dy) canvas pixels, held inside the photo band. */
export function moveZone(zone: FaceZone, dx: number, dy: number, p: Placement): FaceZone {
  const r = zoneToCanvas(zone, p.photo, p.layout, p.state);
  const band = photoBand(p.photo, p.layout, p.state);
  if (!r || !band) return zone;
  return replaced(zone, inside({ ...r, x: r.x + dx, y: r.y + dy }, band), p);
}

/** The zone scaled by `factor` around its centre, no smaller than the least zone nor larger than the photo band. */
export function scaleZone(zone: FaceZone, factor: number, p: Placement): FaceZone {
  const r = zoneToCanvas(zone, p.photo, p.layout, p.state);
  const band = photoBand(p.photo, p.layout, p.state);
  if (!r || !band) return zone;
  const least = leastSide(p.layout);
  const width = Math.min(band.width, Math.max(Math.min(least, band.width), r.width * factor));
  const height = Math.min(band.height, Math.max(Math.min(least, band.height), r.height * factor));
  const scaled = { x: r.x + (r.width - width) / 2, y: r.y + (r.height - height) / 2, width, height };
  return replaced(zone, inside(scaled, band), p);
}

/** Where the zone's outline goes: the part of it the composition shows, or null when none is shown. */
export function zoneOutline(zone: FaceZone, p: Placement): CanvasRect | null {
  const r = zoneToCanvas(zone, p.photo, p.layout, p.state);
  const band = photoBand(p.photo, p.layout, p.state);
  return r && band ? cut(r, band) : null;
}
