// The texts an encoder raises on purpose; the engine raises the same ones, from the shared table.
import shared from '../values/shared.json';

export const IMAGE_FAILED = shared.messages.imageFailed;
export const SHADOW_FAILED = shared.messages.shadowFailed;
export const STRIP_FAILED = shared.messages.stripFailed;

/** Messages an encoder raises on purpose; anything else is an unexpected fault. */
export const ENCODER_MESSAGES: readonly string[] = [IMAGE_FAILED, SHADOW_FAILED, STRIP_FAILED];
