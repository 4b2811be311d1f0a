// How messages and labels name an item. The separator is a blank, a middle dot and a blank.

/** "{name} · página 1 de {n}" for a background PDF of several pages, else the bare name. */
export function backgroundPdfName(fileName: string, pageCount: number): string {
  return pageCount > 1 ? `${fileName} · página 1 de ${pageCount}` : fileName;
}

/** "{name} · página {p}" for one page of a PDF in a batch. */
export function batchPageName(fileName: string, pageNumber: number): string {
  return `${fileName} · página ${pageNumber}`;
}
