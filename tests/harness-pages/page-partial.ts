// Test page: the real main page with one element taken out (a CSS selector in
// the query `?drop=`) or one class taken off its element (`?declass=`),
// started by the real controller. Records how start-up
// ended on `window.__pagePartial`.
import pageHtml from '../../ui/index.html?raw';
import { startController } from '../../ui/controller';

declare global {
  interface Window {
    __pagePartial?: { done: boolean; error: string | null };
  }
}

const parsed = new DOMParser().parseFromString(pageHtml, 'text/html');
// The banner's address is relative to the real page; it is not needed here.
parsed.getElementById('page-header-img')?.removeAttribute('src');
const drop = new URLSearchParams(location.search).get('drop');
if (drop) parsed.querySelector(drop)?.remove();
const declass = new URLSearchParams(location.search).get('declass');
if (declass) parsed.querySelector(`.${declass}`)?.classList.remove(declass);
document.body.innerHTML = parsed.body.innerHTML;

window.__pagePartial = { done: false, error: null };
startController().then(
  () => {
    window.__pagePartial = { done: true, error: null };
  },
  (err: unknown) => {
    window.__pagePartial = { done: true, error: err instanceof Error ? err.message : String(err) };
  },
);
