// Texts of the shared table with a file's name in them, filled as the C++
// with_name fills them.
import { describe, expect, it } from 'vitest';
import shared from '../../values/shared.json';
import { withName } from '../../values/with-name';

describe('withName', () => {
  it.each([
    ['at the end', 'Archivo: {name}', 'foto.heic', 'Archivo: foto.heic'],
    ['inside', 'No se pudo leer {name}.', 'a b (1).pdf', 'No se pudo leer a b (1).pdf.'],
    ['only the first placeholder', '{name} y {name}', 'x', 'x y {name}'],
    ['a name that looks like the placeholder', '{name}!', '{name}', '{name}!'],
    ['a name with replacement patterns', 'No se pudo leer {name}.', "$&$'$`$$.jpg", "No se pudo leer $&$'$`$$.jpg."],
    ['an empty name', 'No se pudo leer {name}.', '', 'No se pudo leer .'],
    ['no placeholder', 'Texto fijo.', 'x.png', 'Texto fijo.'],
    ["the table's own text", shared.messages.heicUnreadable, 'IMG_1.HEIC', 'No se pudo convertir el archivo HEIC/HEIF: IMG_1.HEIC'],
  ])('%s', (_case, text, name, expected) => {
    expect(withName(text, name)).toBe(expected);
  });
});
