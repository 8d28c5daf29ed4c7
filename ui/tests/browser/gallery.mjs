// Writes a picture of every view and the join dialog in each language of the page, signed in
// as an administrator (so the admin view is there) at the window's default size, for a native
// speaker to read. Not a test: nothing is asserted.
//
//   node ui/tests/browser/gallery.mjs [folder]     (default: /tmp/zorv-gallery)
import { mkdir } from 'node:fs/promises';
import { join } from 'node:path';
import { LANGUAGES } from '../../i18n.js';
import { startEnvironment, until } from './harness.mjs';

const folder = process.argv[2] ?? '/tmp/zorv-gallery';
const VIEWS = ['home', 'daily', 'storage', 'map', 'shop', 'voice', 'admin'];

const env = await startEnvironment();
try {
  await mkdir(folder, { recursive: true });
  for (const { code } of LANGUAGES) {
    await env.control('POST', '/reset');
    const page = await env.open({ token: 'admin', storage: { 'zorv.lang': code } });
    await until(page, () => document.getElementById('user-name').textContent !== '');
    const shots = [...VIEWS.map((view) => [view, () => page.click(`.nav-item[data-view="${view}"]`)])];
    shots.push([
      'join',
      async () => {
        await page.click('.nav-item[data-view="home"]');
        await page.click('#play');
        await until(page, () => !document.getElementById('join-overlay').hidden);
      },
    ]);
    for (const [name, show] of shots) {
      await show();
      // Lists and pictures that the view asks for when it opens.
      await page.waitForTimeout(400);
      const file = join(folder, `${code}-${name}.png`);
      await page.screenshot({ path: file, fullPage: true });
      console.log(file);
    }
    await env.closePages();
  }
} finally {
  await env.close();
}
