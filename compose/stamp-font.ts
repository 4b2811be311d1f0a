// Placeholder until the composition engine lands: resolves once the stamp face is usable.
export function stampFontReady(): Promise<void> {
  return Promise.resolve();
}
