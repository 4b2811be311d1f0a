// HEIC colours described by nclx alone, with wide-gamut primaries, and the
// sRGB colours the desktop engine shows for them (LittleCMS with a profile
// from the primaries and the transfer). The page's own decoder must show the
// same, in the program's web view and in Chromium.
import { FULL_RANGE_SRGB } from '../../fixtures/heif-writer.mjs';

export const WIDE_GAMUT_NCLX = [
  { name: 'nclx Display P3', file: 'p3.heic', rgb: [180, 120, 90], nclx: { ...FULL_RANGE_SRGB, primaries: 12 }, want: [190, 117, 84] },
  {
    name: 'nclx BT.2020, BT.709 curve',
    file: 'bt2020.heic',
    rgb: [180, 120, 90],
    nclx: { ...FULL_RANGE_SRGB, primaries: 9, transfer: 14 },
    want: [215, 125, 99],
  },
];
