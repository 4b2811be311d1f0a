// The user-facing texts of saving; those the engine raises too come from the shared table.
import shared from '../values/shared.json';

export { IMAGE_FAILED, SHADOW_FAILED, STRIP_FAILED, ENCODER_MESSAGES } from '../codec/messages';
export const NO_BACKGROUND = 'Carga una imagen o PDF de fondo antes de guardar.';
export const SAVE_FAILED = shared.messages.saveFailed;
export const PROCESSING = 'Procesando archivos...';

export function progressText(done: number, total: number): string {
  return `Procesando ${done}/${total}...`;
}

export function savedText(filename: string): string {
  return `Archivo guardado: ${filename}`;
}

/** A save the user stopped: a neutral notice, not an error. */
export const SAVE_CANCELLED = 'Guardado cancelado.';
