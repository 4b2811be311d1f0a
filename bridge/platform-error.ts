/**
 * A failure the platform answered: the native program, or the browser's own
 * file dialogs and files. Its message is the platform's detail, for the log;
 * what the user reads is the caller's own Spanish text (page/errors.ts).
 */
export class PlatformError extends Error {
  constructor(detail: string, options?: ErrorOptions) {
    super(detail, options);
    this.name = 'PlatformError';
  }
}
