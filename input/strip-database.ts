// The logo strip outside the desktop program: the PNG itself in IndexedDB,
// bounded only by the browser's storage quota. Earlier versions kept a data
// URL in local storage; that entry is moved here once and then removed.

const DATABASE = 'rerar-talvea-vovi';
const STORE = 'logo-strip';
const KEY = 'logo.png';
/** Where earlier versions kept the strip, as a data URL. */
export const LEGACY_STORAGE_KEY = 'talvea-logo-data';

function request<T>(req: IDBRequest<T>): Promise<T> {
  return new Promise<T>((resolve, reject) => {
    req.onsuccess = () => resolve(req.result);
    req.onerror = () => reject(req.error);
  });
}

function openDatabase(): Promise<IDBDatabase> {
  const open = indexedDB.open(DATABASE, 1);
  open.onupgradeneeded = () => open.result.createObjectStore(STORE);
  return request(open);
}

/**
 * Runs one transaction to its end. A write is only done once the transaction
 * commits; a full store aborts it with the storage's own error.
 */
async function transact<T>(mode: IDBTransactionMode, work: (store: IDBObjectStore) => IDBRequest<T>): Promise<T> {
  const db = await openDatabase();
  try {
    const tx = db.transaction(STORE, mode);
    const result = request(work(tx.objectStore(STORE)));
    await new Promise<void>((resolve, reject) => {
      tx.oncomplete = () => resolve();
      tx.onerror = () => reject(tx.error);
      tx.onabort = () => reject(tx.error ?? new DOMException('La escritura se canceló.', 'AbortError'));
    });
    return await result;
  } finally {
    db.close();
  }
}

export async function readStoredStrip(): Promise<Blob | null> {
  const value = await transact<unknown>('readonly', (store) => store.get(KEY));
  return value instanceof Blob && value.size > 0 ? value : null;
}

/** Stores the PNG and forgets any strip an earlier version left behind. */
export async function writeStoredStrip(png: Blob): Promise<void> {
  await transact('readwrite', (store) => store.put(png, KEY));
  localStorage.removeItem(LEGACY_STORAGE_KEY);
}

export async function deleteStoredStrip(): Promise<void> {
  await transact('readwrite', (store) => store.delete(KEY));
  localStorage.removeItem(LEGACY_STORAGE_KEY);
}

/** The data URL an earlier version stored, or null when there is none. */
export function legacyStripDataUrl(): string | null {
  return localStorage.getItem(LEGACY_STORAGE_KEY) || null;
}

/** Bytes of a base64 data URL, decoded without fetching it. */
export function dataUrlBytes(dataUrl: string): Blob {
  const comma = dataUrl.indexOf(',');
  const header = dataUrl.slice(0, comma);
  if (comma < 0 || !/^data:[^;,]*(;[^;,]*)*;base64$/i.test(header)) throw new Error('No es una dirección de datos en base64.');
  const type = header.slice(5).split(';')[0] || 'application/octet-stream';
  const text = atob(dataUrl.slice(comma + 1));
  const bytes = new Uint8Array(text.length);
  for (let i = 0; i < text.length; i++) bytes[i] = text.charCodeAt(i);
  return new Blob([bytes], { type });
}
