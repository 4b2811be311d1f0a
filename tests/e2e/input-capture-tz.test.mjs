// The capture date from DateTimeOriginal is the same local date and time
// whatever the computer's time zone: checked in two programs started under
// time zones fourteen hours apart.
import assert from 'node:assert/strict';
import { after, before, it } from 'node:test';
import { join } from 'node:path';
import { launch } from './lib/program.mjs';
import * as fx from './lib/fixtures.mjs';
import { chooseBackground } from './input-helpers.mjs';

let dir;
before(() => {
  dir = fx.makeFixtureDir();
});
after(() => fx.removeFixtureDir(dir));

const zones = [
  { tz: 'America/Los_Angeles', offsetMinutes: 420 }, // July: UTC−7
  { tz: 'Pacific/Kiritimati', offsetMinutes: -840 }, // UTC+14
];

for (const { tz, offsetMinutes } of zones) {
  it(`DateTimeOriginal 2023:07:01 23:30:00 under TZ=${tz}`, async () => {
    const photo = fx.makeJpeg(join(dir, `noche-${offsetMinutes}.jpg`), {
      dateTimeOriginal: '2023:07:01 23:30:00',
      createDate: '2019:01:01 00:00:00',
      mtime: new Date(Date.UTC(2024, 2, 14, 12)),
    });
    const app = await launch({ env: { TZ: tz } });
    try {
      // The zone really is in force inside the web view.
      assert.equal(await app.exec(() => new Date(2023, 6, 1).getTimezoneOffset()), offsetMinutes);
      const s = await chooseBackground(app, photo);
      assert.deepEqual(s.date, [2023, 7, 1, 23, 30, 0]);
    } finally {
      await app.close();
    }
  });
}
