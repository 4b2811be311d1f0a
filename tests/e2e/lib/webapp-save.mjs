// Saving from the web app in headless Chromium: a stand-in for the browser's
// save dialog answers with a file of the origin's private file system, and
// the test reads that file back onto the disk.
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';

/** Runs before the page's scripts (`addStartScript`): the page tells its tests how each PDF page went out, and the dialog stand-in. */
export const SAVE_STAND_INS = `
  window.__RTV_TESTABLE__ = true;
  window.__pickerCalls = [];
  window.opfsFiles = async () => {
    const root = await navigator.storage.getDirectory();
    const out = [];
    for await (const [name, handle] of root.entries()) out.push({ name, size: (await handle.getFile()).size });
    return out;
  };
  window.showSaveFilePicker = async (options) => {
    window.__pickerCalls.push(options);
    window.__filesAtPicker = await opfsFiles();
    const root = await navigator.storage.getDirectory();
    return root.getFileHandle(options.suggestedName, { create: true });
  };`;

/** Clicks download and waits until the save is over: the button went busy and is no longer. */
export async function pressAndAwaitSave(browser, timeout = 180000) {
  await browser.exec(() => {
    const button = document.getElementById('download-btn');
    window.__busy = [];
    new MutationObserver(() => window.__busy.push(button.getAttribute('aria-busy'))).observe(button, {
      attributes: true,
      attributeFilter: ['aria-busy'],
    });
  });
  await browser.click('#download-btn');
  await browser.waitFor(() => window.__busy.includes('true') && window.__busy.at(-1) === 'false', { timeout });
}

/** Clicks download, waits until the save is over, gives the status and the saved file, written into `dir`. */
export async function saveThroughPicker(browser, dir) {
  await browser.exec(() => (window.__pickerCalls = []));
  await pressAndAwaitSave(browser);
  const saved = await browser.exec(async () => {
    const status = document.getElementById('app-status').textContent;
    const call = window.__pickerCalls[0];
    if (!call) return { status };
    const root = await navigator.storage.getDirectory();
    const file = await (await root.getFileHandle(call.suggestedName)).getFile();
    const bytes = new Uint8Array(await file.arrayBuffer());
    let binary = '';
    for (let i = 0; i < bytes.length; i += 0x8000) binary += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
    return { status, name: call.suggestedName, types: call.types, base64: btoa(binary), pages: window.__rtvSinglePdfPages };
  });
  if (saved.base64 === undefined) return saved;
  const path = join(dir, saved.name);
  writeFileSync(path, Buffer.from(saved.base64, 'base64'));
  return { ...saved, base64: undefined, path };
}
