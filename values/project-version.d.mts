export function versionFromCMakeLists(text: string): string | null;
export function projectVersion(): string;
