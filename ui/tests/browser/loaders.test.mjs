// Every loader against every way the website can fail: the page shows its own text,
// keeps working, and never puts what the website sends on screen as markup.
import { test, after, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { MARKUP } from '../../../devsite/faults.mjs';
import { startEnvironment, poll, until, text, waitHidden, stored } from './harness.mjs';

const env = await startEnvironment();
after(() => env.close());
afterEach(() => env.closePages());

const FAILED = {
  'top-state': 'Offline',
  updates: 'Could not load updates.',
  'hero-name': 'Temuujin_MN',
  'dino-note': 'Storage is temporarily unavailable.',
  'map-status': 'Could not reach the server.',
  'ad-players': 'Admins only.',
};

const CASES = [
  { kind: 'down', want: FAILED },
  { kind: 'slow', want: FAILED },
  { kind: 'status', status: 500, want: FAILED },
  { kind: 'status', status: 503, want: FAILED },
  { kind: 'malformed', want: FAILED },
  {
    kind: 'status',
    status: 401,
    signedOut: true,
    want: {
      'top-state': 'Offline',
      updates: 'Could not load updates.',
      'hero-name': 'Survivor',
      'map-status': 'Sign in with Steam to see your own position. Other players are never shown.',
    },
  },
  {
    kind: 'missing',
    want: {
      'top-state': 'Unknown',
      updates: 'No updates yet.',
      'hero-name': 'Temuujin_MN',
      'st-dino': 'Not in-game',
      'dino-note': '',
      'map-status': 'Your position, refreshed every few seconds. Other players are never shown.',
      'ad-players': 'Could not reach the server.',
    },
  },
  {
    kind: 'markup',
    want: {
      'top-server': MARKUP,
      'user-name': MARKUP,
      'hero-name': MARKUP,
      'dino-live-title': MARKUP,
      'map-status': 'The map picture has not been added yet.',
    },
  },
];

// Runs one loader's trigger and waits until the website has its request; a slow answer
// is then cut off by the page's own 8000 ms time-out.
async function load(page, kind, trigger, route) {
  await env.control('DELETE', '/log');
  await trigger();
  if (!route) return;
  await poll(async () => (await env.apiLog()).some((r) => r.route === route), { what: route });
  if (kind === 'slow') await page.clock.runFor(8001);
}

for (const c of CASES) {
  test(`every loader survives the fault "${c.kind}"${c.status ? ` ${c.status}` : ''}`, async () => {
    await env.control('POST', '/reset');
    const page = await env.open({ token: 'admin' });
    await until(page, () => !document.getElementById('who').hidden);
    await env.control('POST', '/fault', { route: '*', kind: c.kind, status: c.status });

    await load(page, c.kind, () => page.click('#refresh'), 'GET /status');
    await load(page, c.kind, () => page.click('.nav-item[data-view="storage"]'), c.signedOut ? null : 'GET /dino');
    await load(page, c.kind, () => page.click('.nav-item[data-view="map"]'), c.signedOut ? null : 'GET /map');
    if (!c.signedOut) {
      await load(page, c.kind, () => page.click('.nav-item[data-view="admin"]'), 'GET /admin');
    }

    for (const [id, want] of Object.entries(c.want)) {
      await poll(async () => (await text(page, id)) === want, { what: `#${id} to read ${want}` }).catch(
        async (error) => {
          error.message += ` — it reads ${JSON.stringify(await text(page, id))}`;
          throw error;
        },
      );
    }
    if (c.signedOut) {
      assert.equal(await stored(page, 'zorv.token'), null);
      await waitHidden(page, 'login', false);
    }
    // Nothing the website sent became an element, ran, or broke a loader.
    const after = await page.evaluate(() => ({
      pwned: window.__pwned,
      injected: document.querySelectorAll(
        '#views img:not(#map-img):not(#pay-qr), #views b, .topbar b, .sidebar img:not(.brand-logo)',
      ).length,
    }));
    assert.deepEqual(after, { pwned: undefined, injected: 0 });
    assert.deepEqual(page.errors, []);
  });
}
