// The HEIC/HEIF converter is large (libheif inside), so it is its own chunk,
// fetched the first time a HEIC file is decoded and kept afterwards.

type Converter = (options: { blob: Blob; toType?: string }) => Promise<Blob | Blob[]>;

let converter: Promise<Converter> | null = null;

function loadConverter(): Promise<Converter> {
  if (!converter) {
    converter = import('heic2any').then((module) => module.default as Converter);
    // A failed fetch is not remembered: the next HEIC file tries again.
    converter.catch(() => {
      converter = null;
    });
  }
  return converter;
}

/** Converts a HEIC/HEIF file to PNG bytes; the first image of a multi-image file. */
export async function convertHeicToPng(file: File): Promise<Blob> {
  try {
    const convert = await loadConverter();
    const result = await convert({ blob: file, toType: 'image/png' });
    const png = Array.isArray(result) ? result[0] : result;
    if (!(png instanceof Blob)) throw new Error('empty conversion');
    return png;
  } catch {
    throw new Error(`No se pudo convertir el archivo HEIC/HEIF: ${file.name}`);
  }
}
