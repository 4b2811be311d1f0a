import { afterEach, describe, expect, it, vi } from 'vitest';

type Face = { status: string };

/** Installs a document whose font set answers `load` with the given results, in turn. */
function fakeDocument(results: Array<Face[] | Error>, readyState = 'complete') {
  const load = vi.fn(async () => {
    const r = results.shift() ?? [];
    if (r instanceof Error) throw r;
    return r;
  });
  vi.stubGlobal('document', { fonts: { load }, readyState });
  vi.stubGlobal('window', { addEventListener: (_: string, cb: () => void) => setTimeout(cb, 0) });
  return load;
}

async function freshModule() {
  vi.resetModules();
  return import('../../compose/stamp-font');
}

afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

describe('stampFontReady', () => {
  it('asks for the 700 face once and resolves when it is loaded', async () => {
    const load = fakeDocument([[{ status: 'loaded' }]]);
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const { stampFontReady } = await freshModule();
    await stampFontReady();
    await stampFontReady();
    expect(load.mock.calls).toEqual([['700 16px Inter']]);
    expect(warn).not.toHaveBeenCalled();
  });

  it('tries again once the page has loaded its stylesheets', async () => {
    const load = fakeDocument([[], [{ status: 'loaded' }]], 'interactive');
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const { stampFontReady } = await freshModule();
    await stampFontReady();
    expect(load).toHaveBeenCalledTimes(2);
    expect(warn).not.toHaveBeenCalled();
  });

  it.each([
    { name: 'no face found', results: [[], []] },
    { name: 'the face failed to load', results: [[{ status: 'error' }], [{ status: 'error' }]] },
    { name: 'loading threw', results: [new Error('NetworkError')] },
  ])('still resolves, with a warning, when $name', async ({ results }) => {
    fakeDocument(results as Array<Face[] | Error>);
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const { stampFontReady } = await freshModule();
    await expect(stampFontReady()).resolves.toBeUndefined();
    expect(warn).toHaveBeenCalledTimes(1);
  });
});
