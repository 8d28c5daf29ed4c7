// A long session leaves nothing behind: after an hour of refreshes and view switches the page
// holds the same elements, listeners and timers as after its first round of every view.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { startEnvironment, nav, until } from './harness.mjs';

const env = await startEnvironment();
after(() => env.close());

const VIEWS = ['home', 'daily', 'storage', 'map', 'shop', 'voice', 'admin'];
const STEP_MS = 5000;

// Moves the page's clock on by one view's minute in five-second steps, letting every request
// the page sends on the way be answered and taken before the next step.
async function spendMinute(page) {
  for (let spent = 0; spent < 60000; spent += STEP_MS) {
    await page.clock.runFor(STEP_MS);
    await until(page, () => window.__answered.length === window.__asked.length, undefined, {
      what: 'every request answered',
    });
  }
}

async function round(page) {
  for (const view of VIEWS) {
    await nav(page, view);
    await spendMinute(page);
  }
}

// What the page holds once unreachable objects are collected (a single collection can leave
// listeners of dropped elements for the next one).
async function holdings(page, cdp) {
  for (let i = 0; i < 3; i++) await cdp.send('HeapProfiler.collectGarbage');
  const { nodes, jsEventListeners, documents } = await cdp.send('Memory.getDOMCounters');
  const timers = await page.evaluate(() => window.__timers.size);
  return { nodes, listeners: jsEventListeners, documents, timers };
}

test('after an hour of refreshes and view switches the page holds what it held after the first round', async () => {
  await env.control('POST', '/reset');
  // The explored record, drawn on the canvas at every refresh.
  await env.control('POST', '/state/map', { picture: false });
  const page = await env.open({ token: 'admin' });
  const cdp = await page.context().newCDPSession(page);

  await round(page);
  const first = await holdings(page, cdp);
  const rounds = Math.ceil(60 / VIEWS.length);
  for (let i = 1; i < rounds; i++) await round(page);
  const last = await holdings(page, cdp);

  assert.deepEqual(last, first);
  const refreshes = (await env.apiLog()).filter((r) => r.route === 'GET /map').length;
  assert.ok(refreshes >= 12 * rounds, `the map was refreshed ${refreshes} times`);
  assert.deepEqual(page.errors, []);
});
