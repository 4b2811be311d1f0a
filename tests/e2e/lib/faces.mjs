// Zones found against the face boxes of bench/faces-truth.json.

/** Share of a truth box [x, y, w, h] (pixels of the photo at `size`) that relative zones cover. */
export function covered(box, zones, size) {
  const [bx, by, bw, bh] = box;
  let area = 0;
  for (const z of zones) {
    const x0 = Math.max(bx, z.x * size.width), x1 = Math.min(bx + bw, (z.x + z.width) * size.width);
    const y0 = Math.max(by, z.y * size.height), y1 = Math.min(by + bh, (z.y + z.height) * size.height);
    if (x1 > x0 && y1 > y0) area += (x1 - x0) * (y1 - y0);
  }
  return area / (bw * bh);
}

/**
 * How many truth faces the zones hide (90 % of the box covered) and how many
 * zones lie on no face (under 10 % of a box). Truth boxes are in pixels of a
 * 1920 px wide photo; `size` is the photo as loaded.
 */
export function coverage(boxes, zones, size) {
  const k = size.width / 1920;
  const scaled = boxes.map((b) => b.map((v) => v * k));
  const hidden = scaled.filter((b) => covered(b, zones, size) >= 0.9).length;
  const wrong = zones.filter((z) => !scaled.some((b) => covered(b, [z], size) >= 0.1)).length;
  return { hidden, wrong };
}
