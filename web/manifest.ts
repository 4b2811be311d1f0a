// The web app manifest: what Edge and Chrome need to install the page as an
// app, and the files it may be asked to open ("Abrir con").

/** Colours of the page's style: the primary blue and the page background. */
export const THEME_COLOR = '#4568b9';
export const BACKGROUND_COLOR = '#fafafa';

/** Media types and extensions the page opens, as its file inputs accept them. */
export const OPENED_FILE_TYPES: Record<string, string[]> = {
  'image/jpeg': ['.jpg', '.jpeg'],
  'image/png': ['.png'],
  'image/webp': ['.webp'],
  'image/avif': ['.avif'],
  'image/gif': ['.gif'],
  'image/bmp': ['.bmp'],
  'image/heic': ['.heic'],
  'image/heif': ['.heif'],
  'application/pdf': ['.pdf'],
};

export interface WebIcon {
  file: string;
  size: number;
  purpose: 'any' | 'maskable';
}

export const WEB_ICONS: WebIcon[] = [
  { file: 'icon-192.png', size: 192, purpose: 'any' },
  { file: 'icon-512.png', size: 512, purpose: 'any' },
  { file: 'icon-maskable-512.png', size: 512, purpose: 'maskable' },
];

/** Folder of the site that holds the icons. */
export const ICON_DIR = 'icons';

export function webManifest(): Record<string, unknown> {
  return {
    id: './',
    name: 'Rerar TALVEA Vovi',
    short_name: 'TALVEA Vovi',
    description:
      'Herramienta para la inclusión de logotipos TALVEA Vovi: añade el faldón de logos, la fecha y la marca TALVEA+ a fotos y páginas PDF.',
    lang: 'es',
    dir: 'ltr',
    start_url: './',
    scope: './',
    display: 'standalone',
    theme_color: THEME_COLOR,
    background_color: BACKGROUND_COLOR,
    icons: WEB_ICONS.map((icon) => ({
      src: `${ICON_DIR}/${icon.file}`,
      sizes: `${icon.size}x${icon.size}`,
      type: 'image/png',
      purpose: icon.purpose,
    })),
    file_handlers: [{ action: './', accept: OPENED_FILE_TYPES, launch_type: 'single-client' }],
    launch_handler: { client_mode: 'focus-existing' },
  };
}
