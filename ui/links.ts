// Web pages the page opens in the system browser. These are settings of the
// build: change them here (and only here) for a release. The values below are
// placeholders that make it obvious no real address has been configured.

/** The four resource buttons, in page order, with the page each one opens. */
export const RESOURCE_LINKS: ReadonlyArray<{ readonly id: string; readonly url: string }> = [
  // How to use the tool (the maker's guide).
  { id: 'btn-como-usar', url: 'https://example.org/rerar-talvea-vovi/como-usar' },
  // Release list of the public source repository.
  { id: 'btn-ultima-version', url: 'https://example.org/rerar-talvea-vovi/codigo/versiones' },
  // The public source repository.
  { id: 'btn-codigo-fuente', url: 'https://example.org/rerar-talvea-vovi/codigo' },
  // Online contact form.
  { id: 'btn-contacto', url: 'https://example.org/rerar-talvea-vovi/contacto' },
];

/**
 * Targets of the footer links, by their `data-link` name. The page's static
 * markup carries only a placeholder href; the controller writes these in.
 */
export const FOOTER_LINKS: Readonly<Record<string, string>> = {
  credits: 'https://example.org/rerar-talvea-vovi/creditos-y-licencia',
};

/** The product version shown in the footer: CMake's project() version, written in by the build. */
export const APP_VERSION = __APP_VERSION__;
