// A text of the shared table with its `{name}` filled in, as the C++
// with_name does.

/** The name goes in as it is: a function replacer takes no `$&`-style patterns from it. */
export function withName(text: string, name: string): string {
  return text.replace('{name}', () => name);
}
