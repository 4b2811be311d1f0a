// The web app's page checked in real headless Chromium for WCAG 2.1 A and AA:
// axe-core in each main state of the page, the keyboard focus ring of every
// control reached with Tab, and the page at narrow widths (320 CSS pixels, and
// 720, which is a 1440-pixel window at 200 % zoom).
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { join } from 'node:path';
import { launchChromium, serveStatic, webDir } from './lib/chromium.mjs';
import { sourceDir } from './lib/program.mjs';
import { makeFixtureDir, makeJpeg, makePdf, makePng, makeTextFile, removeFixtureDir } from './lib/fixtures.mjs';
import { KEYS, pressKey } from './page-helpers.mjs';

const AXE_SOURCE = readFileSync(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');
const WCAG_21_AA = ['wcag2a', 'wcag2aa', 'wcag21a', 'wcag21aa'];
const MARCH_5_2024 = '2024:03:05 10:30:00';
const groupPhoto = join(sourceDir, 'node_modules', '@vladmandic', 'face-api', 'demo', 'sample1.jpg');

// Before the page's scripts: a save dialog that fails to write, for the error state.
const STAND_INS = `
  window.showSaveFilePicker = async () => ({
    kind: 'file',
    name: 'x',
    createWritable: async () => { throw new DOMException('disk full', 'QuotaExceededError'); },
  });`;

/** axe-core's WCAG 2.1 A and AA violations in the page as it is now, one line each. */
async function violations(browser) {
  // A control just clicked fades to its new colours: judge the page once every transition has ended.
  await browser.exec(() => Promise.all(document.getAnimations().map((a) => a.finished.catch(() => undefined))));
  // Through the debugging protocol, which the page's script policy does not bind.
  await browser.cdp('Runtime.evaluate', { expression: AXE_SOURCE });
  const found = await browser.exec(
    (tags) => window.axe.run(document, { runOnly: { type: 'tag', values: tags }, resultTypes: ['violations'] }).then((r) => r.violations),
    WCAG_21_AA,
  );
  return found.flatMap((v) => v.nodes.map((n) => `${v.id} (${v.impact}): ${n.target.join(' ')}: ${n.failureSummary.replace(/\s+/g, ' ')}`));
}

describe('web app page: WCAG 2.1 AA in Chromium', () => {
  let server;
  let browser;
  let fixtures;
  let photo;
  let strip;
  let batch;
  let notAnImage;
  let tooManyPages;

  before(async () => {
    fixtures = makeFixtureDir();
    photo = makeJpeg(join(fixtures, 'foto.jpg'), { width: 800, height: 600, rgb: [200, 60, 40], dateTimeOriginal: MARCH_5_2024 });
    strip = makePng(join(fixtures, 'faldon.png'), { width: 1200, height: 150, rgb: [30, 70, 200] });
    batch = [1, 2, 3].map((i) => makePng(join(fixtures, `lote-${i}.png`), { width: 400, height: 300, rgb: [60 * i, 90, 90] }));
    notAnImage = makeTextFile(join(fixtures, 'nota.txt'));
    tooManyPages = makePdf(join(fixtures, 'largo.pdf'), { pages: 51 });
    server = await serveStatic(webDir);
    browser = await launchChromium();
    await browser.addStartScript(STAND_INS);
  });
  after(async () => {
    await browser?.close();
    await server?.stop();
    removeFixtureDir(fixtures);
  });

  /** The page as after a first start: nothing remembered. */
  const fresh = async () => {
    await browser.navigate(server.url);
    await browser.exec(
      () =>
        new Promise((res) => {
          const del = indexedDB.deleteDatabase('rerar-talvea-vovi');
          del.onsuccess = del.onerror = del.onblocked = () => res(true);
        }),
    );
    await browser.reload();
  };
  const loadPhotoAndStrip = async () => {
    await browser.setFiles('#base-input', [photo]);
    await browser.waitFor(() => !document.getElementById('download-btn').disabled, { timeout: 60000 });
    await browser.setFiles('#logo-input', [strip]);
    await browser.waitFor(() => document.getElementById('app-status')?.textContent === 'Faldón de logos cargado y guardado.', {
      timeout: 60000,
    });
  };
  const loadBatch = async () => {
    await browser.setFiles('#batch-input', batch);
    await browser.waitFor(() => document.getElementById('download-btn').textContent === 'Descargar el lote en formato ZIP', {
      timeout: 60000,
    });
  };

  // [state, how the page gets there from a fresh start]
  const STATES = [
    ['start', async () => {}],
    [
      'photo, strip and PDF output with the PDF options showing',
      async () => {
        await loadPhotoAndStrip();
        await browser.click('#out-pdf');
        await browser.click('#ts-yes');
        await browser.waitFor(() => getComputedStyle(document.getElementById('pdf-header-option')).display === 'flex');
      },
    ],
    [
      'a batch loaded, to be saved as one PDF',
      async () => {
        await loadBatch();
        await browser.click('#out-pdf');
        await browser.waitFor(() => getComputedStyle(document.getElementById('pdf-single-option')).display === 'flex');
      },
    ],
    [
      'a batch over the limit, with its warning',
      async () => {
        await browser.setFiles('#batch-input', [tooManyPages]);
        await browser.waitFor(() => document.getElementById('imagenes-cargadas').classList.contains('alerta-exceso'), { timeout: 60000 });
      },
    ],
    [
      'the brand-mark editor open with a mark placed',
      async () => {
        await loadPhotoAndStrip();
        await browser.click('#mark-add');
        await browser.waitFor(() => document.querySelectorAll('dialog.mark-dialog[open] .mark-variant').length === 8, { timeout: 30000 });
        await browser.click('.mark-variant[data-variant="horizontal"]');
        await browser.click('.mark-background-options [data-background="circle"]');
        await browser.waitFor(() => !document.querySelector('.mark-box').hidden);
      },
    ],
    [
      'the faces review open over a group photo, one face shown again',
      async () => {
        await browser.setFiles('#base-input', [groupPhoto]);
        await browser.waitFor(() => !document.getElementById('download-btn').disabled, { timeout: 60000 });
        await browser.click('#faces-checkbox');
        await browser.waitFor(() => !document.getElementById('faces-edit-btn').disabled, { timeout: 120000 });
        await browser.click('#faces-edit-btn');
        await browser.waitFor(() => document.querySelectorAll('dialog.faces-dialog[open] .face-zone').length > 0, { timeout: 30000 });
        await browser.click('dialog.faces-dialog .face-zone');
        await browser.waitFor(() => document.querySelector('dialog.faces-dialog .face-zone').classList.contains('revealed'));
      },
    ],
    [
      'a batch save in progress with its bar',
      async () => {
        await loadBatch();
        // The save is held before its third item (a gate the pipeline awaits in test builds).
        await browser.exec(() => {
          window.__RTV_TESTABLE__ = true;
          window.__gate = -1;
          window.__rtvSaveGate = (i) => {
            window.__gate = i;
            if (i >= 2) return new Promise(() => undefined);
          };
        });
        await browser.click('#download-btn');
        await browser.waitFor(() => window.__gate === 2 && !document.getElementById('save-progress').hidden, { timeout: 60000 });
      },
    ],
    [
      'errors shown in the status line and in a drop zone',
      async () => {
        await browser.setFiles('#base-input', [photo]);
        await browser.waitFor(() => !document.getElementById('download-btn').disabled, { timeout: 60000 });
        await browser.click('#download-btn');
        await browser.waitFor(() => document.getElementById('app-status').className === 'app-error', { timeout: 60000 });
        await browser.setFiles('#logo-input', [notAnImage]);
        await browser.waitFor(() => getComputedStyle(document.querySelector('#logo-drop .error-message')).display === 'block', {
          timeout: 30000,
        });
      },
    ],
  ];
  for (const [name, reach] of STATES) {
    it(`has no violation: ${name}`, async () => {
      await fresh();
      await reach();
      assert.deepEqual(await violations(browser), []);
    });
  }

  it('the save bar says which item of how many it is at', async () => {
    await fresh();
    await STATES.find(([name]) => name.startsWith('a batch save'))[1]();
    const bar = await browser.exec(() => {
      const b = document.getElementById('save-progress');
      return { label: b.getAttribute('aria-label'), text: b.getAttribute('aria-valuetext'), value: b.value };
    });
    const { value, ...spoken } = bar;
    // Two items are in flight at once, so none may be counted yet while the third is held.
    assert.ok(value >= 0 && value <= 2, `${value} items written before the third is made`);
    assert.deepEqual(spoken, { label: 'Progreso del guardado', text: `${value} de 3` });
  });

  it('every control reached with Tab shows a solid focus ring of at least 3:1 against what lies around it', async () => {
    await fresh();
    await loadPhotoAndStrip();
    await browser.click('#out-pdf');
    await browser.click('#ts-yes');
    // From the page's first control, Tab runs through every other one to the footer's link.
    await browser.exec(() => document.getElementById('boton-reiniciar').focus());
    const seen = [];
    for (let i = 0; i < 80; i++) {
      await pressKey(browser, KEYS.tab);
      const ring = await browser.exec(() => {
        const e = document.activeElement;
        if (!e || e === document.body) return null;
        const cs = getComputedStyle(e);
        // The colour the ring is drawn on: the first ancestor with an opaque background.
        let under = e.parentElement;
        while (under && getComputedStyle(under).backgroundColor.match(/rgba\(.*, 0\)|transparent/)) under = under.parentElement;
        return {
          id: e.id || e.className || e.tagName,
          style: cs.outlineStyle,
          width: parseFloat(cs.outlineWidth),
          colour: cs.outlineColor,
          under: under ? getComputedStyle(under).backgroundColor : 'rgb(255, 255, 255)',
        };
      });
      if (!ring || seen.some((s) => s.id === ring.id)) break;
      seen.push(ring);
    }
    const rgb = (s) => s.match(/\d+(\.\d+)?/g).slice(0, 3).map(Number);
    const lum = (c) =>
      rgb(c)
        .map((v) => v / 255)
        .map((v) => (v <= 0.04045 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4))
        .reduce((sum, v, k) => sum + v * [0.2126, 0.7152, 0.0722][k], 0);
    const contrast = (a, b) => (Math.max(lum(a), lum(b)) + 0.05) / (Math.min(lum(a), lum(b)) + 0.05);
    const weak = seen.filter((r) => r.style !== 'solid' || r.width < 2 || contrast(r.colour, r.under) < 3);
    assert.ok(seen.length > 40, `Tab reached only ${seen.map((s) => s.id).join(', ')}`);
    assert.deepEqual(weak, []);
  });

  it('moves nothing for those who asked the system for less motion', async () => {
    await fresh();
    const durations = () =>
      browser.exec(() =>
        ['#format-square', '.logo-placement-button', '.drop-zone', '#boton-reiniciar'].map(
          (sel) => getComputedStyle(document.querySelector(sel)).transitionDuration,
        ),
      );
    assert.ok((await durations()).some((d) => d.split(', ').some((t) => parseFloat(t) > 0)), 'the page has transitions at all');
    await browser.cdp('Emulation.setEmulatedMedia', { features: [{ name: 'prefers-reduced-motion', value: 'reduce' }] });
    try {
      assert.deepEqual(
        (await durations()).filter((d) => d.split(', ').some((t) => parseFloat(t) > 0)),
        [],
      );
    } finally {
      await browser.cdp('Emulation.setEmulatedMedia', { features: [] });
    }
  });

  // [window width in CSS pixels, state]
  const WIDTHS = [
    [320, 'start'],
    [320, 'photo, strip and PDF output with the PDF options showing'],
    [720, 'photo, strip and PDF output with the PDF options showing'],
  ];
  for (const [width, state] of WIDTHS) {
    it(`at ${width} CSS pixels wide nothing runs off the side and nothing is violated: ${state}`, async () => {
      await fresh();
      await browser.cdp('Emulation.setDeviceMetricsOverride', { width, height: 900, deviceScaleFactor: 1, mobile: false });
      try {
        await browser.reload();
        await STATES.find(([name]) => name === state)[1]();
        const overflow = await browser.exec(() => {
          // The page's width without its scroll bar.
          const inner = document.documentElement.clientWidth;
          const out = [];
          for (const e of document.querySelectorAll('body *')) {
            const r = e.getBoundingClientRect();
            if (r.width > 0 && (r.right > inner + 0.5 || r.left < -0.5)) {
              out.push(`${e.id || e.className || e.tagName}: ${Math.round(r.left)}..${Math.round(r.right)}`);
            }
          }
          return { wider: document.documentElement.scrollWidth > inner, out };
        });
        assert.deepEqual(overflow, { wider: false, out: [] });
        assert.deepEqual(await violations(browser), []);
      } finally {
        await browser.cdp('Emulation.clearDeviceMetricsOverride');
      }
    });
  }
});
