import { describe, expect, it } from 'vitest';
import { FORMAT_BY_BUTTON, fitModeOf, logoPositionOf, outputFormatOf, selectInGroup } from '../../ui/toggle-groups';
import { FORMAT_PRESETS } from '../../compose/layout';

/** Just enough of an element for the mappings and the group marking. */
function fakeButton(id: string, attrs: Record<string, string> = {}) {
  const classes = new Set<string>();
  const a = { ...attrs };
  return {
    id,
    classList: {
      toggle: (c: string, on: boolean) => (on ? classes.add(c) : classes.delete(c)),
      contains: (c: string) => classes.has(c),
    },
    getAttribute: (n: string) => (n in a ? a[n] : null),
    setAttribute: (n: string, v: string) => {
      a[n] = v;
    },
  };
}
type Fake = ReturnType<typeof fakeButton>;
const asEl = (f: Fake) => f as unknown as Element;

describe('option values read from the buttons', () => {
  // [attribute value, expected]; anything unexpected falls back to the set's default.
  it.each([
    ['stretch', 'stretch'],
    ['crop', 'crop'],
    ['STRETCH', 'crop'],
    ['', 'crop'],
    [undefined, 'crop'],
  ])('data-mode %j gives fitMode %s', (v, want) => {
    expect(fitModeOf(asEl(fakeButton('b', v === undefined ? {} : { 'data-mode': v })))).toBe(want);
  });

  it.each([
    ['top', 'top'],
    ['bottom', 'bottom'],
    ['arriba', 'bottom'],
    [undefined, 'bottom'],
  ])('data-pos %j gives logoPosition %s', (v, want) => {
    expect(logoPositionOf(asEl(fakeButton('b', v === undefined ? {} : { 'data-pos': v })))).toBe(want);
  });

  it.each([
    ['png', 'png'],
    ['jpg', 'jpg'],
    ['pdf', 'pdf'],
    ['jpeg', 'png'],
    ['PDF', 'png'],
    [undefined, 'png'],
  ])('data-format %j gives outputFormat %s', (v, want) => {
    expect(outputFormatOf(asEl(fakeButton('b', v === undefined ? {} : { 'data-format': v })))).toBe(want);
  });

  it('maps every format button to a key with a preset, except "original"', () => {
    const keys = Object.values(FORMAT_BY_BUTTON);
    expect(new Set(keys).size).toBe(8);
    for (const key of keys) {
      if (key === 'original') continue;
      expect(FORMAT_PRESETS[key]).toBeDefined();
    }
    expect(FORMAT_BY_BUTTON['format-4by3']).toBe('four-three');
    expect(FORMAT_BY_BUTTON['format-original']).toBe('original');
  });
});

describe('selectInGroup', () => {
  const group = (radio: boolean) =>
    ['a', 'b', 'c'].map((id) => fakeButton(id, radio ? { role: 'radio' } : {}));
  const root = (buttons: Fake[]) => ({ querySelectorAll: () => buttons }) as unknown as ParentNode;

  it('marks exactly one button and leaves aria-checked off plain buttons', () => {
    const b = group(false);
    selectInGroup(root(b), '.x', 'b');
    expect(b.map((x) => [x.classList.contains('active-button'), x.getAttribute('aria-checked')])).toEqual([
      [false, null],
      [true, null],
      [false, null],
    ]);
    selectInGroup(root(b), '.x', 'c');
    expect(b.map((x) => x.classList.contains('active-button'))).toEqual([false, false, true]);
  });

  it('sets aria-checked on radio buttons', () => {
    const b = group(true);
    selectInGroup(root(b), '.x', 'a');
    expect(b.map((x) => x.getAttribute('aria-checked'))).toEqual(['true', 'false', 'false']);
  });

  it('unmarks every button when no id matches', () => {
    const b = group(true);
    selectInGroup(root(b), '.x', 'a');
    selectInGroup(root(b), '.x', 'zz');
    expect(b.map((x) => [x.classList.contains('active-button'), x.getAttribute('aria-checked')])).toEqual([
      [false, 'false'],
      [false, 'false'],
      [false, 'false'],
    ]);
  });
});
