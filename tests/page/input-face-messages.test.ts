// What `faces-count` says for the background and for a batch.
import { describe, expect, it } from 'vitest';
import { batchFacesCountText, facesCountText } from '../../input/face-messages';

describe('the count of hidden faces', () => {
  it.each([
    [0, 'Ningún rostro encontrado'],
    [1, '1 rostro oculto'],
    [2, '2 rostros ocultos'],
    [17, '17 rostros ocultos'],
  ])('%i faces: %s', (n, text) => {
    expect(facesCountText(n)).toBe(text);
  });

  it('a batch names its faces and items', () => {
    expect(batchFacesCountText(6, 2)).toBe('6 rostros ocultos en 2 elementos');
  });
});
