// The texts of the "Ocultar rostros" option.

export const FACES_FAILED = 'No se pudo activar la detección de rostros.';
export const FACES_SEARCHING = 'Buscando rostros...';

/** What will be hidden in the background photo. */
export function facesCountText(faces: number): string {
  if (faces === 0) return 'Ningún rostro encontrado';
  return faces === 1 ? '1 rostro oculto' : `${faces} rostros ocultos`;
}

/** What will be hidden in a batch once every item was searched. */
export function batchFacesCountText(faces: number, items: number): string {
  return `${faces} rostros ocultos en ${items} elementos`;
}

/** A batch's search under way. */
export function batchFacesProgressText(done: number, items: number): string {
  return `Buscando rostros: ${done} de ${items} elementos...`;
}
