// The native program in its real web view: resources, the command channel,
// the file scope, the URL opener and start-up failures.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdtempSync, readdirSync, readFileSync, statSync, writeFileSync, existsSync, mkdirSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { launch, buildDir, releaseProgram } from './lib/program.mjs';

const work = mkdtempSync(join(tmpdir(), 'rtv-shell-'));
const saved = join(work, 'out', '05-03-2024.png');
const urlLog = join(work, 'urls.log');
mkdirSync(join(work, 'out'));
let app;

before(async () => {
  app = await launch({ saveAnswer: saved, openUrlLog: urlLog });
});
after(async () => {
  await app?.close();
});

test('the page runs in the shell at the window size', async () => {
  const info = await app.exec(() => ({
    shell: window.__RTV_SHELL__ === true && typeof window.__rtvChannel?.request === 'function',
    origin: location.origin,
    href: location.href,
    w: window.innerWidth,
    h: window.innerHeight,
    csp: document.querySelector('meta[http-equiv="Content-Security-Policy"]') !== null,
  }));
  assert.equal(info.shell, true);
  assert.equal(info.href, 'rtv://app/index.html');
  assert.deepEqual([info.w, info.h], [1440, 900]);
  assert.equal(info.csp, false);
  // The injected channel cannot be replaced by page code.
  const replaced = await app.exec(() => {
    try {
      window.__rtvChannel = null;
    } catch {}
    return window.__rtvChannel !== null;
  });
  assert.equal(replaced, true);
});

test('every built resource is served from the table with its type', async () => {
  const dist = join(buildDir, 'dist', 'assets');
  const files = readdirSync(dist);
  const kinds = new Set(files.map((f) => f.split('.').pop()));
  for (const kind of ['css', 'js', 'mjs', 'woff2', 'woff', 'png', 'wasm']) assert.ok(kinds.has(kind), `a .${kind} resource`);
  const expected = {
    css: 'text/css',
    js: 'text/javascript',
    mjs: 'text/javascript',
    woff2: 'font/woff2',
    woff: 'font/woff',
    png: 'image/png',
    wasm: 'application/wasm',
    // The face detector's weights and their manifest.
    bin: 'application/octet-stream',
    json: 'application/json',
  };
  const answers = await app.exec(async (names) => {
    const out = [];
    for (const n of names) {
      const r = await fetch('/assets/' + n);
      out.push({ n, status: r.status, type: r.headers.get('content-type'), size: (await r.arrayBuffer()).byteLength });
    }
    return out;
  }, files);
  for (const a of answers) {
    assert.equal(a.status, 200, a.n);
    assert.equal(a.size, statSync(join(dist, a.n)).size, a.n);
    assert.ok(a.type.startsWith(expected[a.n.split('.').pop()]), `${a.n}: ${a.type}`);
  }
  // Names carry an 8-character content hash.
  for (const f of files) assert.match(f, /-[A-Za-z0-9_-]{8}\.[a-z0-9]+$/, f);
});

test('fallbacks, fonts, images and a module worker work from the origin', async () => {
  const worker = readdirSync(join(buildDir, 'dist', 'assets')).find((f) => f.endsWith('.mjs'));
  const r = await app.exec(async (workerName) => {
    const page = await (await fetch('/index.html')).text();
    const nada = await fetch('/nada');
    const origin = await fetch('rtv://app/');
    const css = [...document.querySelectorAll('link[rel=stylesheet]')].map((l) => l.href)[0];
    const cssAnswer = await fetch(css);
    await document.fonts.load('700 16px Inter');
    await document.fonts.load('400 16px Inter');
    const png = [...document.images].find((i) => i.src.endsWith('.png'));
    if (png) await png.decode();
    const workerUrl = workerName ? '/assets/' + workerName : null;
    const workerSays = await new Promise((res) => {
      if (!workerUrl) return res('no worker resource');
      const w = new Worker(workerUrl, { type: 'module' });
      const t = setTimeout(() => res('silent'), 5000);
      w.onmessage = () => {
        clearTimeout(t);
        w.terminate();
        res('message');
      };
      w.onerror = (e) => {
        clearTimeout(t);
        res('error ' + e.message);
      };
    });
    return {
      nada: nada.status === 200 && (await nada.text()) === page,
      origin: (await origin.text()) === page,
      cssType: cssAnswer.headers.get('content-type'),
      inter700: document.fonts.check('700 16px Inter'),
      inter400: document.fonts.check('400 16px Inter'),
      png: png ? png.naturalWidth > 0 : false,
      workerSays,
    };
  }, worker);
  assert.equal(r.nada, true, '/nada answers the page');
  assert.equal(r.origin, true, 'the origin answers the page');
  assert.match(r.cssType, /^text\/css/);
  assert.equal(r.inter700, true);
  assert.equal(r.inter400, true);
  assert.equal(r.png, true);
  assert.equal(r.workerSays, 'message');
});

test('the window can grow freely but not below 900 x 650', async () => {
  const x = (...a) => spawnSync('xdotool', a, { env: { ...process.env, DISPLAY: app.xvfb.display }, encoding: 'utf8' });
  const win = x('search', '--onlyvisible', '--name', '^Rerar TALVEA Vovi$').stdout.trim().split('\n')[0];
  assert.ok(win, 'a window titled Rerar TALVEA Vovi');
  const cases = [
    [500, 400, 900, 650],
    [1000, 500, 1000, 650],
    [1580, 980, 1580, 980],
    [1440, 900, 1440, 900],
  ];
  for (const [w, h, ew, eh] of cases) {
    x('windowsize', '--sync', win, String(w), String(h));
    const size = await app.waitFor((ew, eh) => innerWidth === ew && innerHeight === eh && [innerWidth, innerHeight], {
      timeout: 5000,
      args: [ew, eh],
    }).catch(() => app.exec(() => [innerWidth, innerHeight]));
    assert.deepEqual(size, [ew, eh], `asked ${w} x ${h}`);
  }
});

async function channel(op, args, body, headers) {
  return app.exec(
    async (op, args, body, headers) => {
      try {
        const bytes = body === null ? undefined : new TextEncoder().encode(body);
        const v = await window.__rtvChannel.request(op, args, bytes, headers ?? undefined);
        return { ok: true, v: v instanceof Uint8Array ? new TextDecoder().decode(v) : v };
      } catch (e) {
        return { ok: false, e: e.message };
      }
    },
    op,
    args,
    body ?? null,
    headers ?? null,
  );
}

test('save command with the scripted dialog, then write and read back', async () => {
  const chosen = await channel('choose_output_path', { filename: '05-03-2024.png' });
  assert.deepEqual(chosen, { ok: true, v: saved });
  const w = await channel('write_file', undefined, 'PNG-BYTES', { path: encodeURIComponent(saved) });
  assert.deepEqual(w, { ok: true, v: null });
  assert.equal(readFileSync(saved, 'utf8'), 'PNG-BYTES');
  const again = await channel('write_file', undefined, 'SECOND', { path: encodeURIComponent(saved) });
  assert.equal(again.ok, true);
  assert.deepEqual(await channel('read_file', { path: saved }), { ok: true, v: 'SECOND' });
  assert.deepEqual(await channel('exists', { path: saved }), { ok: true, v: true });

  const refused = await channel('choose_output_path', { filename: 'foto.jpeg' });
  assert.deepEqual(refused, { ok: false, e: 'Formato de salida no admitido' });
});

test('refused requests touch nothing', async () => {
  const sibling = join(work, 'out', 'sibling.png');
  const outside = join(work, 'outside.txt');
  writeFileSync(outside, 'keep');
  const cases = [
    ['write outside the scope', 'write_file', undefined, 'x', { path: encodeURIComponent(join(work, 'new.png')) }, `forbidden path: ${join(work, 'new.png')}`],
    ['write a sibling of the chosen file', 'write_file', undefined, 'x', { path: encodeURIComponent(sibling) }, `forbidden path: ${sibling}`],
    ['climb out of the data folder', 'write_file', undefined, 'x', { path: '..%2Foutside.txt', options: '{"baseDir":15}' }, `forbidden path: ${app.localData}/../outside.txt`],
    ['remove outside the scope', 'remove', { path: outside }, undefined, undefined, `forbidden path: ${outside}`],
    ['read outside the scope', 'read_file', { path: '/etc/passwd' }, undefined, undefined, 'forbidden path: /etc/passwd'],
    ['an operation nobody granted', 'set_title', { title: 'x' }, undefined, undefined, 'operation not allowed: set_title'],
    ['create a folder', 'mkdir', { path: join(work, 'dir') }, undefined, undefined, 'operation not allowed: mkdir'],
  ];
  for (const [name, op, args, body, headers, refusal] of cases) {
    assert.deepEqual(await channel(op, args, body, headers), { ok: false, e: refusal }, name);
  }
  assert.equal(existsSync(sibling), false);
  assert.equal(existsSync(join(work, 'new.png')), false);
  assert.equal(existsSync(join(work, 'dir')), false);
  assert.equal(readFileSync(outside, 'utf8'), 'keep');
});

test('logo file operations under the local data folder', async () => {
  const opts = { baseDir: 15 };
  assert.deepEqual(await channel('exists', { path: 'logo.png', options: opts }), { ok: true, v: false });
  assert.equal((await channel('write_file', undefined, 'LOGO', { path: 'logo.png', options: JSON.stringify(opts) })).ok, true);
  assert.equal(readFileSync(join(app.localData, 'logo.png'), 'utf8'), 'LOGO');
  assert.deepEqual(await channel('exists', { path: 'logo.jpg', options: opts }), { ok: true, v: false });
  assert.deepEqual(await channel('write_file', undefined, 'x', { path: 'zozez.png', options: JSON.stringify(opts) }), {
    ok: false,
    e: `forbidden path: ${join(app.localData, 'zozez.png')}`,
  });
  assert.equal((await channel('remove', { path: 'logo.png', options: opts })).ok, true);
  assert.equal(existsSync(join(app.localData, 'logo.png')), false);
});

test('the URL opener takes web, mail and phone addresses only', async () => {
  assert.deepEqual(await channel('open_url', { url: 'https://example.org/ayuda' }), { ok: true, v: null });
  for (const url of ['ftp://example.org/a', 'file:///etc/passwd']) {
    assert.deepEqual(await channel('open_url', { url }), { ok: false, e: `Not allowed to open url ${url}` });
  }
  assert.equal(readFileSync(urlLog, 'utf8'), 'https://example.org/ayuda\n');
});

test('callers without the channel marker and foreign navigations are refused', async () => {
  const r = await app.exec(async () => {
    const plain = await fetch('rtv://app/__channel/exists', {
      method: 'POST',
      body: JSON.stringify({ path: '/etc/passwd' }),
    });
    return { status: plain.status, text: await plain.text() };
  });
  assert.equal(r.status, 403);

  // Leaving the page is logged where the next page of our origin can read it:
  // beforeunload fires only once the navigation was allowed, pagehide when it
  // replaces the page.
  await app.exec(() => {
    sessionStorage.setItem('left', '[]');
    const log = (event) => {
      const left = JSON.parse(sessionStorage.getItem('left'));
      left.push(`${event.type} ${location.href}`);
      sessionStorage.setItem('left', JSON.stringify(left));
    };
    addEventListener('beforeunload', log);
    addEventListener('pagehide', log);
  });
  const left = () => app.exec(() => JSON.parse(sessionStorage.getItem('left')));
  // rtv://evil is answered by our own scheme handler: only the navigation
  // guard keeps it from replacing the page.
  for (const target of ['rtv://evil/index.html', 'file:///etc/passwd', 'https://example.org/']) {
    await app.exec(async (t) => {
      location.href = t;
      // The navigation starts on a zero-delay timer queued before this one;
      // its policy answer comes back before the answer to a later request.
      await new Promise((res) => setTimeout(res, 0));
      // A page on its way out has its requests cancelled; the log tells.
      await fetch('/index.html', { cache: 'no-store' }).catch(() => null);
    }, target);
    assert.deepEqual(await left(), [], target);
    assert.equal(await app.exec(() => location.href), 'rtv://app/index.html', target);
  }

  // A navigation inside our origin is allowed and completes.
  const allowed = 'rtv://app/index.html?otra=1';
  await app.exec((t) => {
    location.href = t;
  }, allowed);
  await app.waitFor((t) => location.href === t && document.readyState === 'complete', { args: [allowed], timeout: 30000 });
  assert.deepEqual(await left(), ['beforeunload rtv://app/index.html', 'pagehide rtv://app/index.html'], 'only the allowed navigation left the page');
  await app.navigate('/index.html');
  await app.waitForPage();
});

test('without a display the program ends with status 101 and the message', () => {
  const r = spawnSync(releaseProgram, [], { env: { ...process.env, DISPLAY: '', WAYLAND_DISPLAY: '' }, encoding: 'utf8' });
  assert.equal(r.status, 101);
  assert.match(r.stderr, /^No se pudo iniciar Rerar TALVEA Vovi: \S/);
});

test('closing the window ends the program', async () => {
  const pid = await app.programPid();
  assert.ok(pid);
  // The program and the web processes it started.
  const tree = () =>
    spawnSync('sh', ['-c', `ps -o pid= --ppid ${pid}; kill -0 ${pid} 2>/dev/null && echo ${pid}`], { encoding: 'utf8' })
      .stdout.trim()
      .split(/\s+/)
      .filter(Boolean);
  assert.ok(tree().length >= 2, 'web processes are running');
  await app.cmd('DELETE', '/window');
  for (let i = 0; i < 100 && tree().length; i++) await new Promise((r) => setTimeout(r, 100));
  assert.deepEqual(tree(), []);
  app.session = undefined;
});
