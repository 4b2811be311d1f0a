// The user-facing texts of saving.

export const IMAGE_FAILED = 'No se pudo generar el archivo de imagen.';
export const SHADOW_FAILED = 'No se pudo crear la sombra del PDF.';
export const STRIP_FAILED = 'No se pudo preparar el faldón para PDF.';
export const NO_BACKGROUND = 'Carga una imagen o PDF de fondo antes de guardar.';
export const SAVE_FAILED = 'No se pudo guardar el resultado.';
export const PROCESSING = 'Procesando archivos...';

export function progressText(done: number, total: number): string {
  return `Procesando ${done}/${total}...`;
}

export function savedText(filename: string): string {
  return `Archivo guardado: ${filename}`;
}

/** Messages an encoder raises on purpose; anything else is an unexpected fault. */
export const ENCODER_MESSAGES: readonly string[] = [IMAGE_FAILED, SHADOW_FAILED, STRIP_FAILED];

/** A save the user stopped: a neutral notice, not an error. */
export const SAVE_CANCELLED = 'Guardado cancelado.';
