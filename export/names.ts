// Names of saved files, built from the local calendar day of a date.

function twoDigits(n: number): string {
  return String(n).padStart(2, '0');
}

/** "05-03-24" for 5 March 2024: day, month and the year's last two digits. */
export function fileDateText(date: Date): string {
  const year = twoDigits(((date.getFullYear() % 100) + 100) % 100);
  return `${twoDigits(date.getDate())}-${twoDigits(date.getMonth() + 1)}-${year}`;
}

/** How many entries of each date text an archive holds so far. */
export type EntryCounter = Map<string, number>;

/** "{date}({n}).{ext}", numbering the entries of one date from 1; records the new entry. */
export function uniqueEntryName(dateText: string, counter: EntryCounter, ext: string): string {
  const n = (counter.get(dateText) ?? 0) + 1;
  counter.set(dateText, n);
  return `${dateText}(${n}).${ext}`;
}

export function singleFileName(dateText: string, ext: string): string {
  return `${dateText}.${ext}`;
}

export function archiveName(dateText: string): string {
  return `${dateText} (lote de archivos).zip`;
}
