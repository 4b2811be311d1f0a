// Writes the SVG sources of the project's own artwork into tools/artwork/svg/.
// render.sh turns them into the PNG resources. Fonts: Nimbus Sans (URW base35),
// present on the build machines through fontconfig.
import { mkdirSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const out = join(here, 'svg');
mkdirSync(out, { recursive: true });

const NAVY = '#1f3d7a';
const BLUE = '#4568b9';
const CORAL = '#e0533d';
const TEAL = '#2a9d8f';
const SUN = '#f2b134';
const FONT = "'Nimbus Sans', 'Helvetica', 'Arial', sans-serif";

const DESIGNATION = 'Programa de Inclusión Social';
const MOTTO = 'Sumamos oportunidades';

// The symbol: four petals around a white plus, drawn in a 100 × 100 box.
function symbol(x, y, size) {
  const s = size / 100;
  return `<g transform="translate(${x} ${y}) scale(${s})">
    <circle cx="50" cy="28" r="22" fill="${BLUE}"/>
    <circle cx="72" cy="50" r="22" fill="${TEAL}"/>
    <circle cx="50" cy="72" r="22" fill="${CORAL}"/>
    <circle cx="28" cy="50" r="22" fill="${SUN}"/>
    <circle cx="50" cy="50" r="20" fill="${NAVY}"/>
    <rect x="46" y="37" width="8" height="26" rx="2" fill="#fff"/>
    <rect x="37" y="46" width="26" height="8" rx="2" fill="#fff"/>
  </g>`;
}

// Wordmark "TALVEA+" with its baseline at y; anchor 'start' or 'middle'.
function wordmark(x, y, size, anchor) {
  return `<text x="${x}" y="${y}" font-family="${FONT}" font-weight="700" font-size="${size}" text-anchor="${anchor}" letter-spacing="${(size * 0.01).toFixed(1)}" fill="${NAVY}">TALVEA<tspan fill="${CORAL}">+</tspan></text>`;
}

function designation(x, y, size, anchor) {
  return `<text x="${x}" y="${y}" font-family="${FONT}" font-weight="400" font-size="${size}" text-anchor="${anchor}" letter-spacing="${(size * 0.04).toFixed(1)}" fill="${BLUE}">${DESIGNATION.toUpperCase()}</text>`;
}

function motto(x, y, size, anchor) {
  return `<text x="${x}" y="${y}" font-family="${FONT}" font-style="italic" font-weight="400" font-size="${size}" text-anchor="${anchor}" fill="${CORAL}">${MOTTO}</text>`;
}

function rule(x1, x2, y) {
  return `<rect x="${x1}" y="${y}" width="${x2 - x1}" height="6" rx="3" fill="${SUN}"/>`;
}

function svg(w, h, body, background) {
  const bg = background ? `<rect width="${w}" height="${h}" fill="${background}"/>` : '';
  return `<?xml version="1.0" encoding="UTF-8"?>
<svg xmlns="http://www.w3.org/2000/svg" width="${w}" height="${h}" viewBox="0 0 ${w} ${h}">
${bg}${body}
</svg>
`;
}

// Brand-mark variants. Horizontal: symbol to the left of the wordmark, extra
// lines under the row. Vertical: symbol above the centred wordmark.
const marks = {
  'horizontal': [1186, 384, () =>
    symbol(24, 32, 320) + wordmark(372, 250, 176, 'start')],
  'horizontal-lema': [1185, 720, () =>
    symbol(24, 32, 320) + wordmark(372, 250, 176, 'start')
    + rule(372, 1161, 410) + motto(1185 / 2, 600, 96, 'middle')],
  'horizontal-denominacion': [1146, 573, () =>
    symbol(20, 32, 310) + wordmark(356, 244, 170, 'start')
    + rule(356, 1126, 380) + designation(1146 / 2, 500, 56, 'middle')],
  'horizontal-denominacion-lema': [1146, 898, () =>
    symbol(20, 32, 310) + wordmark(356, 244, 170, 'start')
    + rule(356, 1126, 380) + designation(1146 / 2, 500, 56, 'middle')
    + motto(1146 / 2, 780, 96, 'middle')],
  'vertical': [863, 599, () =>
    symbol(863 / 2 - 165, 16, 330) + wordmark(863 / 2, 540, 160, 'middle')],
  'vertical-lema': [863, 864, () =>
    symbol(863 / 2 - 165, 16, 330) + wordmark(863 / 2, 540, 160, 'middle')
    + rule(120, 743, 618) + motto(863 / 2, 770, 70, 'middle')],
  'vertical-denominacion': [912, 848, () =>
    symbol(912 / 2 - 165, 16, 330) + wordmark(912 / 2, 540, 160, 'middle')
    + rule(140, 772, 618) + designation(912 / 2, 750, 44, 'middle')],
  'vertical-denominacion-lema': [912, 1127, () =>
    symbol(912 / 2 - 165, 16, 330) + wordmark(912 / 2, 540, 160, 'middle')
    + rule(140, 772, 618) + designation(912 / 2, 740, 44, 'middle')
    + motto(912 / 2, 990, 74, 'middle')],
};

for (const [key, [w, h, body]] of Object.entries(marks)) {
  writeFileSync(join(out, `mark-${key}.svg`), svg(w, h, body()));
}

// Header banner: a row of invented sponsor and maker logos on white.
function bannerLogo(i, cx) {
  const cy = 115;
  switch (i) {
    case 0: // a regional council with a shield
      return `<path d="M${cx - 150} 70 h56 v44 q0 34 -28 48 q-28 -14 -28 -48 z" fill="${BLUE}"/>
        <path d="M${cx - 132} 86 l10 -8 l10 8 v24 h-20 z" fill="#fff"/>
        <text x="${cx - 80}" y="108" font-family="${FONT}" font-size="30" font-weight="700" fill="${NAVY}">CONCEJO DE</text>
        <text x="${cx - 80}" y="146" font-family="${FONT}" font-size="38" font-weight="700" fill="${BLUE}">VALDENUBE</text>`;
    case 1: // a foundation with a sun
      return `<circle cx="${cx - 120}" cy="${cy}" r="38" fill="${SUN}"/>
        <circle cx="${cx - 120}" cy="${cy}" r="22" fill="#fff"/>
        <text x="${cx - 68}" y="106" font-family="${FONT}" font-size="26" fill="#555">Fundación</text>
        <text x="${cx - 68}" y="144" font-family="${FONT}" font-size="40" font-weight="700" fill="#c0792a">Cierzo Azul</text>`;
    case 2: // the programme itself
      return symbol(cx - 165, 70, 90) + wordmark(cx - 64, 133, 46, 'start');
    case 3: // a social fund with stacked bars
      return `<rect x="${cx - 150}" y="120" width="18" height="40" fill="${TEAL}"/>
        <rect x="${cx - 126}" y="95" width="18" height="65" fill="${TEAL}"/>
        <rect x="${cx - 102}" y="70" width="18" height="90" fill="${TEAL}"/>
        <text x="${cx - 68}" y="108" font-family="${FONT}" font-size="26" fill="#555">FONDO SOCIAL</text>
        <text x="${cx - 68}" y="148" font-family="${FONT}" font-size="44" font-weight="700" fill="${TEAL}">ALCOR</text>`;
    case 4: // a cooperative with a nest of arcs
      return `<path d="M${cx - 160} 130 a40 40 0 0 0 80 0" fill="none" stroke="${CORAL}" stroke-width="10"/>
        <path d="M${cx - 145} 130 a25 25 0 0 0 50 0" fill="none" stroke="${CORAL}" stroke-width="8"/>
        <circle cx="${cx - 120}" cy="100" r="12" fill="${CORAL}"/>
        <text x="${cx - 62}" y="108" font-family="${FONT}" font-size="26" fill="#555">Cooperativa</text>
        <text x="${cx - 62}" y="146" font-family="${FONT}" font-size="42" font-weight="700" fill="${CORAL}">Nidal</text>`;
    default: // the maker: a digital studio with a pixel grid
      return `<g fill="${NAVY}">
          <rect x="${cx - 160}" y="78" width="20" height="20"/><rect x="${cx - 136}" y="78" width="20" height="20" fill="${BLUE}"/>
          <rect x="${cx - 160}" y="102" width="20" height="20" fill="${BLUE}"/><rect x="${cx - 136}" y="102" width="20" height="20"/>
          <rect x="${cx - 112}" y="102" width="20" height="20" fill="${SUN}"/><rect x="${cx - 136}" y="126" width="20" height="20" fill="${BLUE}"/>
        </g>
        <text x="${cx - 76}" y="112" font-family="${FONT}" font-size="40" font-weight="700" fill="${NAVY}">Brezal</text>
        <text x="${cx - 76}" y="146" font-family="${FONT}" font-size="26" fill="${BLUE}" letter-spacing="3">DIGITAL LAB</text>`;
  }
}

{
  const w = 2048, h = 230;
  const slots = 6, slot = w / slots;
  let body = '';
  for (let i = 0; i < slots; i++) {
    body += bannerLogo(i, slot * i + slot / 2 + 14);
    if (i > 0) body += `<rect x="${(slot * i).toFixed(1)}" y="55" width="2" height="120" fill="#e3e6ee"/>`;
  }
  writeFileSync(join(out, 'orval-baner-digital.svg'), svg(w, h, body, '#ffffff'));
}

// Application icon: a photo with a logo strip along its bottom edge.
{
  const body = `<rect x="8" y="8" width="240" height="240" rx="48" fill="${BLUE}"/>
  <rect x="40" y="48" width="176" height="160" rx="14" fill="#fff"/>
  <path d="M52 176 L100 112 L136 152 L160 126 L204 176 Z" fill="${TEAL}"/>
  <circle cx="172" cy="88" r="16" fill="${SUN}"/>
  <rect x="40" y="176" width="176" height="32" fill="${NAVY}"/>
  <rect x="40" y="194" width="176" height="14" rx="0" fill="${NAVY}"/>
  <rect x="190" y="182" width="6" height="20" fill="${CORAL}"/>
  <rect x="183" y="189" width="20" height="6" fill="${CORAL}"/>
  <rect x="56" y="186" width="40" height="8" rx="4" fill="#fff"/>
  <rect x="108" y="186" width="56" height="8" rx="4" fill="#9fb3e0"/>`;
  writeFileSync(join(out, 'icon.svg'), svg(256, 256, body));
  // The installed web app's maskable icon: the background fills the whole
  // square, the picture shrinks into the central safe circle (radius 40 %).
  const inner = body.slice(body.indexOf('/>') + 2);
  const maskable = `<rect width="256" height="256" fill="${BLUE}"/>
  <g transform="translate(128 128) scale(0.78) translate(-128 -128)">${inner}</g>`;
  writeFileSync(join(out, 'icon-maskable.svg'), svg(256, 256, maskable));
}
