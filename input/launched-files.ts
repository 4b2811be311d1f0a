// Files the operating system hands to the installed web app ("Abrir con"):
// one file becomes the background, several a batch, as the desktop program
// does with the files it is started with.

interface LaunchParams {
  readonly files: readonly FileSystemHandle[];
}

declare global {
  interface Window {
    launchQueue?: { setConsumer(consumer: (params: LaunchParams) => void): void };
  }
}

export function wireLaunchedFiles(openOne: (file: File) => void, openMany: (files: File[]) => void): void {
  window.launchQueue?.setConsumer((params) => {
    const handles = params.files.filter((h): h is FileSystemFileHandle => h.kind === 'file');
    if (handles.length === 0) return;
    Promise.all(handles.map((h) => h.getFile())).then(
      (files) => (files.length === 1 ? openOne(files[0]) : openMany(files)),
      (failure: unknown) => console.error('Could not open the files handed over:', failure),
    );
  });
}
