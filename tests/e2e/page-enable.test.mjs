// The controller's enable pass as a table of states, the busy labels, the
// error flash timing and the drop zones, in the real program. States that no
// loader reaches cheaply (51 items, busy, reframe) are set through the
// testable program's state hook; the photo itself is loaded for real.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { launch } from './lib/program.mjs';
import { makeFixtureDir, makeJpeg, makePng, removeFixtureDir } from './lib/fixtures.mjs';
import { KEYS, pressKey, waitForPhoto } from './page-helpers.mjs';

const SINGLE = 'Descargar imagen resultante';
const ZIP = 'Descargar el lote en formato ZIP';
const STAMP_OPTIONS = ['ts-white', 'ts-black', 'ts-bg-none', 'ts-bg-white', 'ts-bg-black', 'ts-pos-tl', 'ts-pos-tr', 'ts-pos-bl', 'ts-pos-br'];

/** Applies a row's state (images by name: 'photo' is the loaded photo) and runs the enable pass. */
function applyRow(app, row) {
  return app.exec((row) => {
    const s = window.__rtvTestState;
    const photo = window.__photo;
    const defaults = {
      baseImage: photo, logoImage: null, talveaMark: null, talveaMarkImage: null,
      batchCount: 0, busy: false, cropMode: false, format: 'four-three', outputFormat: 'png', timestampEnabled: false,
    };
    const f = { ...defaults, ...row };
    for (const k of ['baseImage', 'logoImage', 'talveaMarkImage']) f[k] = f[k] === 'photo' ? photo : f[k] === null ? null : f[k];
    if (f.talveaMark === 'mark') {
      f.talveaMark = { variant: 'horizontal', background: 'none', centerX: 0.5, centerY: 0.5, widthRatio: 0.1 };
      f.talveaMarkImage = photo;
    }
    Object.assign(s, f);
    window.__rtvTestContext.refreshControls();
    const d = document.getElementById('download-btn');
    const el = (id) => document.getElementById(id);
    const base = el('base-drop');
    const opt = el('pdf-header-option');
    return {
      download: [d.disabled, d.getAttribute('aria-busy'), d.textContent],
      pdf: [opt.style.display, opt.getAttribute('aria-hidden')],
      fit: ['fit-stretch', 'fit-crop'].map((id) => [el(id).disabled, el(id).getAttribute('aria-disabled')]),
      crop: el('btn-crop-toggle').disabled,
      markAdd: [el('mark-add').hidden, el('mark-add').disabled],
      markEdit: [el('mark-edit').hidden, el('mark-edit').disabled],
      markRemove: [el('mark-remove').hidden, el('mark-remove').disabled],
      stamp: Array.from(
        document.querySelectorAll('#timestamp-color-group button, #timestamp-background-group button, #timestamp-position-group button'),
        (b) => [b.id, b.disabled, b.getAttribute('aria-disabled')],
      ),
      baseLoad: [el('base-load-btn').disabled, el('base-input').disabled],
      baseDrop: [base.classList.contains('disabled'), base.style.pointerEvents, base.style.opacity],
      always: ['format-original', 'pos-top', 'logo-outside', 'out-pdf', 'ts-yes', 'ts-no', 'logo-load-btn', 'batch-load-btn', 'batch-input', 'logo-input', 'btn-contacto', 'boton-reiniciar']
        .filter((id) => el(id).disabled),
    };
  }, row);
}

describe('enable pass', () => {
  let app;
  let dir;

  before(async () => {
    dir = makeFixtureDir('rtv-page-enable-');
    const photo = makeJpeg(join(dir, 'foto.jpg'), { width: 800, height: 600, dateTimeOriginal: '2023:11:02 08:00:00' });
    app = await launch();
    await app.setFiles('#base-input', [photo]);
    await waitForPhoto(app);
    await app.exec(() => {
      window.__photo = window.__rtvTestState.baseImage;
    });
  });
  after(async () => {
    await app?.close();
    removeFixtureDir(dir);
  });

  // Expected values; `undefined` fields are not checked by that row.
  const idle = { download: [false, 'false', SINGLE], crop: false, baseLoad: [false, false], baseDrop: [false, '', ''] };
  const ROWS = [
    ['no photo', { baseImage: null }, { download: [true, 'false', SINGLE], crop: true, markAdd: [false, true] }],
    ['a photo', {}, { ...idle, markAdd: [false, false], markEdit: [true, false], markRemove: [true, false] }],
    ['batch of 1', { batchCount: 1 }, idle],
    ['batch of 2', { batchCount: 2 }, { download: [false, 'false', ZIP], baseLoad: [true, true], baseDrop: [true, 'none', '0.5'] }],
    ['batch of 50', { batchCount: 50 }, { download: [false, 'false', ZIP], baseLoad: [true, true], baseDrop: [true, 'none', '0.5'], markAdd: [false, false] }],
    ['batch of 51', { batchCount: 51 }, { download: [true, 'false', SINGLE], baseLoad: [true, true], baseDrop: [true, 'none', '0.5'], markAdd: [false, true] }],
    ['busy', { busy: true }, { download: [true, 'true', undefined], crop: false, markAdd: [false, true] }],
    ['busy with a mark', { busy: true, talveaMark: 'mark' }, { markAdd: [true, true], markEdit: [false, true], markRemove: [false, true] }],
    ['reframe mode with a mark', { cropMode: true, talveaMark: 'mark' }, { download: [true, 'false', SINGLE], crop: true, markEdit: [false, true], markRemove: [false, false] }],
    ['a mark', { talveaMark: 'mark' }, { markAdd: [true, false], markEdit: [false, false], markRemove: [false, false] }],
    ['format original', { format: 'original' }, { fit: [[true, 'true'], [true, 'true']], crop: true, download: [false, 'false', SINGLE] }],
    ['format original, no photo', { format: 'original', baseImage: null }, { fit: [[true, 'true'], [true, 'true']], crop: true }],
    ['another format', { format: 'square' }, { fit: [[false, 'false'], [false, 'false']], crop: false }],
    ['PDF without a strip', { outputFormat: 'pdf' }, { pdf: ['none', 'true'] }],
    ['PDF with a strip', { outputFormat: 'pdf', logoImage: 'photo' }, { pdf: ['flex', 'false'] }],
    ['JPG with a strip', { outputFormat: 'jpg', logoImage: 'photo' }, { pdf: ['none', 'true'] }],
    ['stamp off', { timestampEnabled: false }, { stamp: STAMP_OPTIONS.map((id) => [id, true, 'true']) }],
    ['stamp on', { timestampEnabled: true }, { stamp: STAMP_OPTIONS.map((id) => [id, false, 'false']) }],
  ];
  for (const [name, row, expected] of ROWS) {
    it(name, async () => {
      const got = await applyRow(app, row);
      for (const [key, want] of Object.entries(expected)) {
        if (key === 'download' && want[2] === undefined) {
          assert.deepEqual(got.download.slice(0, 2), want.slice(0, 2), `${name}: download`);
        } else {
          assert.deepEqual(got[key], want, `${name}: ${key}`);
        }
      }
      assert.deepEqual(got.always, [], `${name}: controls the enable pass never disables`);
    });
  }

  it('the busy step writes its text and the idle label comes back', async () => {
    await applyRow(app, { batchCount: 3 });
    const steps = await app.exec(() => {
      const ctx = window.__rtvTestContext;
      const d = document.getElementById('download-btn');
      const seen = [];
      const look = () => seen.push([window.__rtvTestState.busy, d.disabled, d.getAttribute('aria-busy'), d.textContent]);
      ctx.setBusy(true, 'Procesando archivos...');
      look();
      d.textContent = 'Procesando 1/3...';
      ctx.refreshControls();
      look();
      ctx.setBusy(true);
      look();
      ctx.setBusy(false);
      look();
      window.__rtvTestState.batchCount = 0;
      ctx.setBusy(true, 'Cargando imagen...');
      look();
      ctx.setBusy(false, 'ignorado');
      look();
      return seen;
    });
    assert.deepEqual(steps, [
      [true, true, 'true', 'Procesando archivos...'],
      [true, true, 'true', 'Procesando 1/3...'],
      [true, true, 'true', 'Procesando 1/3...'],
      [false, false, 'false', ZIP],
      [true, true, 'true', 'Cargando imagen...'],
      [false, false, 'false', SINGLE],
    ]);
  });

  it('format "original" ends reframe mode; other formats keep it', async () => {
    await applyRow(app, {});
    await app.click('#btn-crop-toggle');
    assert.equal(await app.exec(() => window.__rtvTestState.cropMode), true);
    await app.click('#format-square');
    assert.equal(await app.exec(() => window.__rtvTestState.cropMode), true);
    await app.click('#format-original');
    const r = await app.exec(() => ({
      crop: window.__rtvTestState.cropMode,
      ok: getComputedStyle(document.getElementById('btn-crop-ok')).display,
      toggle: document.getElementById('btn-crop-toggle').disabled,
      fit: document.getElementById('fit-crop').disabled,
    }));
    assert.deepEqual(r, { crop: false, ok: 'none', toggle: true, fit: true });
    await app.click('#format-4by3');
    assert.deepEqual(
      await app.exec(() => [document.getElementById('btn-crop-toggle').disabled, document.getElementById('fit-crop').disabled]),
      [false, false],
    );
  });
});

describe('error flash', () => {
  let app;
  before(async () => {
    app = await launch();
  });
  after(async () => {
    await app?.close();
  });

  // The timeline runs inside the page. Each check is timed from the flash it
  // is about ('first' or 'second', the latter 2 s later), scheduled right
  // after that flash's own timer, so the order of the timers, not the speed
  // of the machine, decides what is seen.
  const timeline = (first, second, checks) =>
    app.exec(
      (first, second, checks) =>
        new Promise((resolve) => {
          const zone = document.getElementById('base-drop');
          const slot = zone.querySelector('.error-message');
          const ctx = window.__rtvTestContext;
          const seen = [];
          const schedule = (from) => {
            for (const [anchor, t] of checks) {
              if (anchor !== from) continue;
              setTimeout(() => {
                seen.push([anchor, t, getComputedStyle(slot).display, slot.textContent]);
                if (seen.length === checks.length) resolve(seen);
              }, t);
            }
          };
          ctx.flashError(zone, first);
          schedule('first');
          setTimeout(() => {
            ctx.flashError(zone, second);
            schedule('second');
          }, 2000);
        }),
      first,
      second,
      checks,
    );

  it('hides a repeated message 5 s after its first flash', async () => {
    const seen = await timeline('Formato no admitido.', 'Formato no admitido.', [
      ['first', 100],
      ['first', 4700],
      ['first', 5400],
    ]);
    assert.deepEqual(seen, [
      ['first', 100, 'block', 'Formato no admitido.'],
      ['first', 4700, 'block', 'Formato no admitido.'],
      ['first', 5400, 'none', 'Formato no admitido.'],
    ]);
  });

  it('gives a different second message its full 5 s', async () => {
    const seen = await timeline('Primer error.', 'Segundo error.', [
      ['first', 1000],
      ['first', 5400],
      ['second', 4700],
      ['second', 5400],
    ]);
    assert.deepEqual(seen, [
      ['first', 1000, 'block', 'Primer error.'],
      ['first', 5400, 'block', 'Segundo error.'],
      ['second', 4700, 'block', 'Segundo error.'],
      ['second', 5400, 'none', 'Segundo error.'],
    ]);
  });

  it('does nothing for a container without an error slot', async () => {
    const r = await app.exec(() => {
      const box = document.querySelector('.resources-buttons');
      window.__rtvTestContext.flashError(box, 'Nada.');
      return box.textContent.includes('Nada.');
    });
    assert.equal(r, false);
  });
});

describe('drop zones and their keys', () => {
  let app;
  let dir;
  before(async () => {
    dir = makeFixtureDir('rtv-page-zones-');
    app = await launch();
    // Record picker openings (a click on the file input) and stop the real picker.
    await app.exec(() => {
      window.__pickerOpened = [];
      for (const id of ['base-input', 'logo-input', 'batch-input']) {
        document.getElementById(id).addEventListener('click', (e) => {
          window.__pickerOpened.push(id);
          e.preventDefault();
        });
      }
    });
  });
  after(async () => {
    await app?.close();
    removeFixtureDir(dir);
  });

  const opened = () => app.exec(() => window.__pickerOpened.splice(0));
  const focus = (id) => app.exec((id) => document.getElementById(id).focus(), id);

  // [focused element, key, picker opened]
  const KEY_CASES = [
    ['base-drop', KEYS.enter, ['base-input']],
    ['base-drop', KEYS.space, ['base-input']],
    ['logo-drop', KEYS.enter, ['logo-input']],
    ['logo-drop', KEYS.space, ['logo-input']],
    ['base-drop', 'a', []],
    ['base-load-btn', KEYS.enter, ['base-input']],
    ['base-load-btn', KEYS.space, ['base-input']],
    ['logo-load-btn', KEYS.enter, ['logo-input']],
    ['logo-load-btn', KEYS.space, ['logo-input']],
    ['batch-load-btn', KEYS.enter, ['batch-input']],
  ];
  for (const [id, key, want] of KEY_CASES) {
    it(`key ${JSON.stringify(key)} on ${id} opens ${want.join(', ') || 'nothing'}`, async () => {
      await focus(id);
      await pressKey(app, key);
      await app.waitFor(() => true);
      assert.deepEqual(await opened(), want);
    });
  }

  // Another control inside a zone does its own job with Enter and Space; the
  // zone's keys are not its keys.
  for (const [zoneId, key] of [
    ['base-drop', KEYS.enter],
    ['base-drop', KEYS.space],
    ['logo-drop', KEYS.enter],
    ['logo-drop', KEYS.space],
  ]) {
    it(`key ${JSON.stringify(key)} on another button inside ${zoneId} clicks that button only`, async () => {
      await app.exec((zoneId) => {
        const b = document.createElement('button');
        b.type = 'button';
        b.id = 'foreign-btn';
        b.textContent = 'otro';
        b.addEventListener('click', (e) => {
          e.stopPropagation();
          window.__foreignClicks = (window.__foreignClicks ?? 0) + 1;
        });
        document.getElementById(zoneId).append(b);
        window.__foreignClicks = 0;
      }, zoneId);
      await focus('foreign-btn');
      await pressKey(app, key);
      await app.waitFor(() => window.__foreignClicks > 0);
      assert.deepEqual(await opened(), []);
      assert.equal(await app.exec(() => window.__foreignClicks), 1);
      await app.exec(() => document.getElementById('foreign-btn').remove());
    });
  }

  for (const key of [KEYS.enter, KEYS.space]) {
    it(`key ${JSON.stringify(key)} on the strip's remove button removes the strip`, async () => {
      const strip = makePng(join(dir, 'faldon.png'), { width: 600, height: 80, rgb: [20, 90, 160] });
      await app.setFiles('#logo-input', [strip]);
      await app.waitFor(() => !!window.__rtvTestState.logoImage && !!document.getElementById('logo-remove-btn'));
      opened();
      await focus('logo-remove-btn');
      await pressKey(app, key);
      await app.waitFor(() => !window.__rtvTestState.logoImage);
      const r = await app.exec(() => ({
        button: !!document.getElementById('logo-remove-btn'),
        thumbs: document.querySelectorAll('#logo-drop .thumbnail').length,
        label: document.getElementById('logo-drop').getAttribute('aria-label'),
      }));
      assert.deepEqual(r, { button: false, thumbs: 0, label: 'Zona de arrastrar y soltar faldón de logos' });
      assert.deepEqual(await opened(), [], 'no picker');
    });
  }

  it('a click on the zone outside its button opens nothing', async () => {
    await app.exec(() => {
      const z = document.getElementById('base-drop');
      z.querySelector('p').click();
      z.click();
    });
    assert.deepEqual(await opened(), []);
  });

  it('a batch of two makes the background zone take no keys', async () => {
    await app.exec(() => {
      window.__rtvTestState.batchCount = 2;
      window.__rtvTestContext.refreshControls();
    });
    await focus('base-drop');
    await pressKey(app, KEYS.enter);
    assert.deepEqual(await opened(), []);
    assert.equal(await app.exec(() => getComputedStyle(document.getElementById('base-drop')).opacity), '0.5');
    await app.exec(() => {
      window.__rtvTestState.batchCount = 0;
      window.__rtvTestContext.refreshControls();
    });
  });

  /** Fires a drag sequence with a real DataTransfer on a zone. */
  const drag = (id, kind) =>
    app.exec(
      async (id, kind) => {
        const zone = document.getElementById(id);
        const dt = new DataTransfer();
        if (kind === 'files') {
          const c = document.createElement('canvas');
          c.width = 64;
          c.height = 48;
          const g = c.getContext('2d');
          g.fillStyle = '#c03020';
          g.fillRect(0, 0, 64, 48);
          const blob = await new Promise((r) => c.toBlob(r, 'image/png'));
          dt.items.add(new File([blob], 'uno.png', { type: 'image/png' }));
          dt.items.add(new File([blob], 'dos.png', { type: 'image/png' }));
        } else {
          dt.setData('text/plain', 'https://example.org/');
        }
        const fire = (type) => {
          const e = new DragEvent(type, { bubbles: true, cancelable: true, dataTransfer: dt });
          zone.dispatchEvent(e);
          return e.defaultPrevented;
        };
        const enter = fire('dragenter');
        const over = fire('dragover');
        const during = zone.classList.contains('dragover');
        const drop = fire('drop');
        return { enter, over, during, drop, after: zone.classList.contains('dragover'), files: dt.files.length };
      },
      id,
      kind,
    );

  it('a text drop is taken from the web view and does nothing', async () => {
    // The channel's requests go through the page's fetch: record them with the end of their answers.
    await app.exec(() => {
      const real = window.fetch;
      window.__realFetch = real;
      window.__channelCalls = [];
      window.fetch = (input, init) => {
        const answer = real(input, init);
        const url = String(input);
        if (url.includes('/__channel/')) {
          const done = answer.then((res) => res.clone().arrayBuffer()).then((b) => new TextDecoder().decode(new Uint8Array(b).subarray(4)));
          window.__channelCalls.push({ op: url.split('/').pop(), done });
        }
        return answer;
      };
    });
    const statusBefore = await app.exec(() => document.getElementById('app-status').textContent);
    const r = await drag('base-drop', 'text');
    assert.deepEqual(r, { enter: true, over: true, during: true, drop: true, after: false, files: 0 });
    // The drop asks the shell for the dropped files; once that answer is in and
    // the handler has had its turn, the drop is over.
    const after = await app.exec(async () => {
      const calls = window.__channelCalls;
      const answers = await Promise.all(calls.map((c) => c.done));
      await new Promise((res) => setTimeout(res, 0));
      window.fetch = window.__realFetch;
      const s = window.__rtvTestState;
      return { calls: calls.map((c, i) => [c.op, answers[i]]), baseImage: s.baseImage, busy: s.busy, status: document.getElementById('app-status').textContent };
    });
    assert.deepEqual(after, { calls: [['take_dropped_files', '[]']], baseImage: null, busy: false, status: statusBefore });
  });

  it('a drop of two files loads the first as the background', async () => {
    const r = await drag('base-drop', 'files');
    assert.equal(r.drop, true);
    assert.equal(r.after, false);
    await waitForPhoto(app);
    const z = await app.exec(() => {
      const zone = document.getElementById('base-drop');
      return {
        width: window.__rtvTestState.baseImage.naturalWidth,
        name: window.__rtvTestState.baseAsset?.file?.name ?? window.__rtvTestState.baseAsset?.name ?? null,
        thumbs: zone.querySelectorAll('.thumbnail').length,
        active: zone.classList.contains('preview-active'),
        label: zone.getAttribute('aria-label'),
        promptShown: Array.from(zone.querySelectorAll(':scope > svg, :scope > p:not(.error-message), :scope > .file-wrapper'), (e) => getComputedStyle(e).display),
      };
    });
    assert.equal(z.width, 64);
    assert.equal(z.thumbs, 1);
    assert.equal(z.active, true);
    assert.equal(z.label, 'Imagen base cargada');
    assert.deepEqual(z.promptShown, ['none', 'none', 'none', 'none']);
  });

  it('clearThumbnail gives the prompt back', async () => {
    const z = await app.exec(() => {
      const zone = document.getElementById('base-drop');
      window.__rtvTestContext.clearThumbnail(zone, 'Zona vacía');
      return {
        thumbs: zone.querySelectorAll('.thumbnail').length,
        active: zone.classList.contains('preview-active'),
        label: zone.getAttribute('aria-label'),
        prompt: Array.from(zone.querySelectorAll(':scope > svg, :scope > p, :scope > .file-wrapper'), (e) => getComputedStyle(e).display),
      };
    });
    assert.deepEqual(z, { thumbs: 0, active: false, label: 'Zona vacía', prompt: ['block', 'block', 'block', 'block', 'none'] });
  });
});
