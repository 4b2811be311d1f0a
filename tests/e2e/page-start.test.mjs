// The main page as the real program starts it: document structure, the state
// of every control after the first enable pass, the status line, the external
// links, the reset button and the refusal to start without a required control.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync, rmSync, existsSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { launch } from './lib/program.mjs';
import { controlStates, pick, stateSummary } from './page-helpers.mjs';
import { projectVersion } from '../../values/project-version.mjs';

const FORMAT_IDS = [
  'format-horizontal',
  'format-square',
  'format-vertical',
  'format-4by3',
  'format-instagram',
  'format-facebook',
  'format-facebook-vertical',
  'format-original',
];
const STAMP_OPTION_IDS = [
  'ts-white', 'ts-black',
  'ts-bg-none', 'ts-bg-white', 'ts-bg-black',
  'ts-pos-tl', 'ts-pos-tr', 'ts-pos-bl', 'ts-pos-br',
];

// id → expected { active, ariaChecked, ariaDisabled, disabled, hidden, shown }
// right after start-up with no photo.
const C = (active, ariaChecked, ariaDisabled, disabled, hidden = false, shown = true) => ({
  active, ariaChecked, ariaDisabled, disabled, hidden, shown,
});
const INITIAL = {
  ...Object.fromEntries(FORMAT_IDS.map((id) => [id, C(id === 'format-4by3', null, null, false)])),
  'fit-stretch': C(false, null, 'false', false),
  'fit-crop': C(true, null, 'false', false),
  'pos-bottom': C(true, null, null, false),
  'pos-top': C(false, null, null, false),
  'logo-inside': C(true, 'true', null, false),
  'logo-outside': C(false, 'false', null, false),
  'out-png': C(true, null, null, false),
  'out-jpg': C(false, null, null, false),
  'out-pdf': C(false, null, null, false),
  'ts-yes': C(false, null, null, false),
  'ts-no': C(true, null, null, false),
  'ts-white': C(true, null, 'true', true),
  'ts-black': C(false, null, 'true', true),
  'ts-bg-none': C(true, null, 'true', true),
  'ts-bg-white': C(false, null, 'true', true),
  'ts-bg-black': C(false, null, 'true', true),
  'ts-pos-tl': C(true, 'true', 'true', true),
  'ts-pos-tr': C(false, 'false', 'true', true),
  'ts-pos-bl': C(false, 'false', 'true', true),
  'ts-pos-br': C(false, 'false', 'true', true),
  'mark-add': C(false, null, null, true),
  'mark-edit': C(false, null, null, true, true, false),
  'mark-remove': C(false, null, null, false, true, false),
  'faces-edit-btn': C(false, null, null, true, true, false),
  'btn-crop-toggle': C(false, null, null, true),
  'btn-crop-ok': C(false, null, null, false, false, false),
  'download-btn': C(false, null, null, true),
  'base-load-btn': C(false, null, null, false),
  'logo-load-btn': C(false, null, null, false),
  'batch-load-btn': C(false, null, null, false),
  'boton-reiniciar': C(false, null, null, false),
};

describe('main page start-up', () => {
  let app;
  let openLog;
  let tmp;

  before(async () => {
    tmp = mkdtempSync(join(tmpdir(), 'rtv-page-start-'));
    openLog = join(tmp, 'open-url.log');
    app = await launch({ openUrlLog: openLog });
    await app.waitFor(() => document.documentElement.style.getPropertyValue('--canvas-ar') !== '', { timeout: 15000 });
  });
  after(async () => {
    await app?.close();
    rmSync(tmp, { recursive: true, force: true });
  });

  it('has the sections, groups and texts in document order', async () => {
    const page = await app.exec(() => {
      const grid = document.querySelector('main.main-content > .grid-layout');
      return {
        lang: document.documentElement.lang,
        title: document.title,
        banner: (() => {
          const img = document.getElementById('page-header-img');
          return { alt: img.alt, width: img.naturalWidth, height: img.naturalHeight };
        })(),
        h1: document.querySelector('.cabecera-app h1').textContent,
        reset: [document.getElementById('boton-reiniciar').title, document.getElementById('boton-reiniciar').textContent],
        sections: Array.from(grid.children, (s) => [s.tagName, s.className]),
        titles: Array.from(document.querySelectorAll('.section-title'), (h) => [h.tagName, h.textContent]),
        afterGrid: grid.nextElementSibling.className,
        bodyOrder: Array.from(document.body.children, (e) => e.id || e.className || e.tagName),
        buttonsNotOfTypeButton: Array.from(document.querySelectorAll('button'))
          .filter((b) => b.getAttribute('type') !== 'button')
          .map((b) => b.id),
        sizes: Array.from(document.querySelectorAll('.sizes-list > .size-item'), (li) => li.textContent),
        resources: Array.from(document.querySelectorAll('.resources-buttons > .resource-button'), (b) => [b.id, b.textContent]),
        footer: (() => {
          const f = document.querySelector('footer');
          return { paragraphs: f.querySelectorAll(':scope > p').length, style: f.getAttribute('style'), links: f.querySelectorAll('a.external-link').length };
        })(),
        drops: ['base-drop', 'logo-drop'].map((id) => {
          const z = document.getElementById(id);
          return [z.getAttribute('role'), z.tabIndex, Array.from(z.children, (c) => c.tagName + (c.className.baseVal ?? c.className ? '.' + (c.className.baseVal ?? c.className) : ''))];
        }),
        inputs: ['base-input', 'logo-input', 'batch-input'].map((id) => {
          const i = document.getElementById(id);
          return [i.accept, i.multiple, i.getAttribute('aria-hidden'), i.className];
        }),
      };
    });
    assert.equal(page.lang, 'es');
    assert.equal(page.title, 'Rerar TALVEA Vovi');
    assert.deepEqual(page.banner, { alt: 'Cabecera TALVEA', width: 2048, height: 230 });
    assert.equal(page.h1, 'Herramienta para la inclusión de logotipos TALVEA Vovi');
    assert.deepEqual(page.reset, ['Reiniciar todo', '🔄 Reiniciar']);
    assert.deepEqual(page.sections, [
      ['SECTION', 'background-section bloque-ajustable'],
      ['SECTION', 'batch-section bloque-ajustable'],
      ['SECTION', 'logo-section bloque-ajustable'],
      ['SECTION', 'format-section bloque-ajustable'],
      ['SECTION', 'preview-section bloque-ajustable'],
      ['SECTION', 'download-section bloque-ajustable'],
    ]);
    assert.deepEqual(page.titles, [
      ['H2', '🖼️Imagen o PDF de Fondo'],
      ['H2', '📂Procesamiento en Lote'],
      ['H2', '🏷️Faldón de logos'],
      ['H2', '⚙️Configuración de Formato'],
      ['H3', '🧩Encaje de la foto'],
      ['H3', 'Marca TALVEA+'],
      ['H2', '👁️Vista Previa'],
      ['H3', '🧾Formato de salida'],
      ['H3', '🕒Marca de tiempo'],
      ['H3', '🎨Color'],
      ['H3', '🖼️Fondo para la fecha'],
      ['H3', '🧭Posición'],
      ['H2', '⬇️Descargar'],
      ['H2', '📐Tamaños Recomendados'],
    ]);
    assert.equal(page.afterGrid, 'recommended-sizes-section');
    // The status line sits right before the resource buttons, between the main content and the footer.
    assert.deepEqual(page.bodyOrder, ['page-header-img', 'cabecera-app', 'main-content', 'app-status', 'resources-buttons', 'FOOTER']);
    assert.deepEqual(page.buttonsNotOfTypeButton, []);
    assert.deepEqual(page.sizes, [
      '🖥️Horizontal: 1920 × 1080 px',
      '▢Cuadrado: 1080 × 1080 px',
      '📱Vertical: 1080 × 1920 px',
      '📸4:3: 1440 × 1080 px',
      '📱Instagram 4:5: 1080 × 1350 px',
      '🖥️Facebook horizontal: 1470 × 1080 px',
      '📱Post de Facebook Vertical: 1080 × 1350 px',
      '🖼️Formato Original: dimensiones y proporción de cada foto',
    ]);
    assert.deepEqual(page.resources, [
      ['btn-como-usar', 'Cómo usar'],
      ['btn-ultima-version', 'Última versión'],
      ['btn-codigo-fuente', 'Código fuente'],
      ['btn-contacto', 'Contacto'],
    ]);
    assert.equal(page.footer.paragraphs, 7);
    assert.equal(page.footer.links, 1);
    assert.match(page.footer.style, /text-align: center/);
    for (const [role, tabIndex, children] of page.drops) {
      // A group, not a button: a button's content is not read, and the zone holds its own load button.
      assert.equal(role, 'group');
      assert.equal(tabIndex, 0);
      assert.deepEqual(children, ['svg.dropzone-icon', 'P', 'P.span-italic', 'DIV.file-wrapper', 'P.error-message']);
    }
    assert.deepEqual(page.inputs, [
      ['image/*,application/pdf,.pdf', false, 'true', 'hidden-input'],
      ['image/*', false, 'true', 'hidden-input'],
      ['image/*,application/pdf,.pdf', true, 'true', 'hidden-input'],
    ]);
  });

  it('leaves every control in its initial state after the first enable pass', async () => {
    const states = await controlStates(app, Object.keys(INITIAL));
    assert.deepEqual(pick(states, ['active', 'ariaChecked', 'ariaDisabled', 'disabled', 'hidden', 'shown']), INITIAL);
    assert.equal(states['download-btn'].text, 'Descargar imagen resultante');
    for (const id of STAMP_OPTION_IDS) assert.equal(states[id].disabled, true, id);

    const rest = await app.exec(() => {
      const status = document.getElementById('app-status');
      const download = document.getElementById('download-btn');
      const option = document.getElementById('pdf-header-option');
      return {
        version: document.getElementById('version-app-line').textContent,
        status: [status.tagName, status.getAttribute('role'), status.getAttribute('aria-live'), status.className, status.textContent],
        ariaBusy: download.getAttribute('aria-busy'),
        pdfOption: [getComputedStyle(option).display, option.getAttribute('aria-hidden')],
        pdfChecked: document.getElementById('pdf-header-checkbox').checked,
        errorSlots: Array.from(document.querySelectorAll('.error-message'), (e) => [e.textContent, getComputedStyle(e).display]),
        counts: [document.getElementById('imagenes-cargadas').textContent, document.getElementById('mensaje-cantidad').textContent],
        baseDrop: (() => {
          const z = document.getElementById('base-drop');
          return [z.classList.contains('disabled'), z.style.pointerEvents, z.style.opacity];
        })(),
        baseInputDisabled: document.getElementById('base-input').disabled,
        canvasAr: document.documentElement.style.getPropertyValue('--canvas-ar'),
        canvas: (() => {
          const c = document.getElementById('canvas');
          const r = c.getBoundingClientRect();
          return { width: c.width, height: c.height, shownW: r.width, shownH: r.height };
        })(),
      };
    });
    assert.equal(rest.version, `Versión ${projectVersion()}`);
    assert.deepEqual(rest.status, ['P', 'status', 'polite', '', '']);
    assert.equal(rest.ariaBusy, 'false');
    assert.deepEqual(rest.pdfOption, ['none', 'true']);
    assert.equal(rest.pdfChecked, false);
    assert.deepEqual(rest.errorSlots, [['', 'none'], ['', 'none'], ['', 'none']]);
    assert.deepEqual(rest.counts, ['', '']);
    assert.deepEqual(rest.baseDrop, [false, '', '']);
    assert.equal(rest.baseInputDisabled, false);
    assert.equal(rest.canvasAr, '1440 / 1080');
    assert.equal(rest.canvas.width, 1440);
    assert.equal(rest.canvas.height, 1080);
    assert.ok(rest.canvas.shownH <= 300.5, `preview at most 300px high, got ${rest.canvas.shownH}`);
    assert.ok(Math.abs(rest.canvas.shownW / rest.canvas.shownH - 4 / 3) < 0.01, JSON.stringify(rest.canvas));
  });

  it('starts from the default composition state', async () => {
    assert.deepEqual(await stateSummary(app), {
      format: 'four-three',
      fitMode: 'crop',
      logoPosition: 'bottom',
      logoPlacement: 'inside',
      panX: 0.5,
      panY: 0.5,
      timestampEnabled: false,
      timestampColor: 'white',
      timestampBackground: 'none',
      timestampPosition: 'tl',
      talveaMark: null,
      baseAsset: null,
      baseImage: null,
      logoImage: null,
      logoDataUrl: null,
      talveaMarkImage: null,
      batchAssets: 0,
      batchCount: 0,
      baseDate: null,
      outputFormat: 'png',
      includePdfHeader: false,
      batchAsOnePdf: false,
      pdfCompact: false,
      hideFaces: false,
      // A WeakMap, empty to JSON.
      faceZones: {},
      cropMode: false,
      busy: false,
    });
  });

  it('opens the resource pages and the footer link through the system opener', async () => {
    const href = await app.exec(() => location.href);
    for (const id of ['btn-como-usar', 'btn-ultima-version', 'btn-codigo-fuente', 'btn-contacto']) await app.click(`#${id}`);
    await app.click('footer a.external-link');
    const deadline = Date.now() + 10000;
    let lines = [];
    while (Date.now() < deadline) {
      lines = existsSync(openLog) ? readFileSync(openLog, 'utf8').split('\n').filter(Boolean) : [];
      if (lines.length >= 5) break;
      await new Promise((r) => setTimeout(r, 100));
    }
    assert.equal(lines.length, 5, lines.join('\n'));
    for (const line of lines) assert.match(line, /https:\/\/example\.org\/rerar-talvea-vovi\//);
    // Each button opens its own page.
    assert.equal(new Set(lines).size, 5);
    // The page itself did not navigate.
    assert.equal(await app.exec(() => location.href), href);
    assert.equal(await app.exec(() => document.getElementById('version-app-line').textContent), `Versión ${projectVersion()}`);
  });

  it('shows the opener\'s refusal in the status line in error style', async () => {
    await app.exec(() => {
      document.querySelector('footer a.external-link').href = 'ftp://example.org/nada';
    });
    await app.click('footer a.external-link');
    await app.waitFor(() => document.getElementById('app-status').textContent !== '', { timeout: 10000 });
    const status = await app.exec(() => {
      const s = document.getElementById('app-status');
      return [s.className, s.textContent];
    });
    assert.equal(status[0], 'app-error');
    assert.match(status[1], /^Not allowed to open url/);
    assert.match(status[1], /ftp:\/\/example\.org\/nada/);
  });

  it('reloads a fresh page on reset', async () => {
    await app.click('#format-square');
    await app.click('#ts-yes');
    assert.equal(await app.exec(() => window.__rtvTestState.format), 'square');
    await app.exec(() => {
      window.__beforeReset = true;
    });
    await app.click('#boton-reiniciar');
    await app.waitFor(() => window.__beforeReset === undefined && !!window.__rtvTestState && document.documentElement.style.getPropertyValue('--canvas-ar') !== '', { timeout: 15000 });
    const after = await app.exec(() => ({
      format: window.__rtvTestState.format,
      stamp: window.__rtvTestState.timestampEnabled,
      active: Array.from(document.querySelectorAll('.active-button'), (b) => b.id),
      status: document.getElementById('app-status').textContent,
      ar: document.documentElement.style.getPropertyValue('--canvas-ar'),
    }));
    assert.deepEqual(after, {
      format: 'four-three',
      stamp: false,
      active: ['format-4by3', 'fit-crop', 'pos-bottom', 'logo-inside', 'out-png', 'ts-no', 'ts-white', 'ts-bg-none', 'ts-pos-tl'],
      status: '',
      ar: '1440 / 1080',
    });
  });
});

describe('a page missing a required control', () => {
  let app;
  before(async () => {
    app = await launch({ page: '/test/page-partial.html' });
  });
  after(async () => {
    await app?.close();
  });

  const open = async (drop, how = 'drop') => {
    await app.navigate(`/test/page-partial.html?${how}=${encodeURIComponent(drop)}`);
    await app.waitFor(() => window.__pagePartial?.done === true, { timeout: 15000 });
    return app.exec(() => ({
      error: window.__pagePartial.error,
      statusLine: !!document.getElementById('app-status'),
      version: document.getElementById('version-app-line')?.textContent ?? null,
      ar: document.documentElement.style.getPropertyValue('--canvas-ar'),
      canvasWidth: document.getElementById('canvas')?.width ?? null,
    }));
  };

  // [removed element, error, status line made, version written, first draw]
  const cases = [
    ['#canvas', 'Falta el control canvas en la interfaz.', false, '', false],
    ['#mensaje-cantidad', 'Falta el control mensaje-cantidad en la interfaz.', false, '', false],
    ['#batch-load-btn', 'Falta el control batch-load-btn en la interfaz.', true, '', false],
    ['#ts-pos-br', 'Falta el control ts-pos-br en la interfaz.', true, '', false],
    ['#mark-remove', 'Falta el control mark-remove en la interfaz.', true, '', false],
    ['#btn-contacto', 'Falta el control btn-contacto en la interfaz.', true, '', false],
    ['#boton-reiniciar', 'Falta el control boton-reiniciar en la interfaz.', true, '', false],
    ['#version-app-line', 'Falta el control version-app-line en la interfaz.', true, null, false],
  ];
  for (const [drop, error, statusLine, version, drawn] of cases) {
    it(`does not start without ${drop}`, async () => {
      const r = await open(drop);
      assert.equal(r.error, error);
      assert.equal(r.statusLine, statusLine);
      assert.equal(r.version, version);
      assert.equal(r.ar !== '', drawn);
    });
  }

  it('keeps the controls attached before the failure working', async () => {
    // Start-up stops at the contact button (step 13); the format buttons were attached at step 9.
    await open('#btn-contacto');
    await app.click('#format-square');
    assert.equal(await app.exec(() => document.documentElement.style.getPropertyValue('--canvas-ar')), '1080 / 1080');
  });

  it('starts without a visible status line when the resource buttons block is missing', async () => {
    // The four buttons stay; only the block that the status line goes before is gone.
    const r = await open('resources-buttons', 'declass');
    assert.equal(r.error, null);
    assert.equal(r.statusLine, false);
    assert.equal(r.version, `Versión ${projectVersion()}`);
    assert.equal(r.ar, '1440 / 1080');
  });
});
