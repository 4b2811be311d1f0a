// A chosen file as a loadable item: images as they are, PDFs opened once.
import { classifyFile } from './classify';
import { backgroundPdfName } from './display-names';
import { openPdfDocument } from './pdf';
import type { SourceAsset } from '../compose/source-asset';

export async function openSource(file: File): Promise<SourceAsset> {
  switch (classifyFile(file)) {
    case 'image':
      return { kind: 'image', file, displayName: file.name };
    case 'pdf': {
      const document = await openPdfDocument(file);
      return { kind: 'pdf', file, document, pageNumber: 1, displayName: backgroundPdfName(file.name, document.numPages) };
    }
    default:
      throw new Error('Selecciona una imagen o un PDF válido.');
  }
}
