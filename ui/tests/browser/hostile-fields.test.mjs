// Fields of the wrong kind in every answer the page reads: the page starts, its timers run, every
// other field still draws, and nothing of the wrong kind reaches the screen.
import { test, after, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { SWAPPED_NUMBER, SWAPPED_TEXT, WRONG_KINDS } from '../../../devsite/faults.mjs';
import {
  startEnvironment,
  afterAnswer,
  emit,
  hidden,
  hostCalls,
  nav,
  poll,
  started,
  stored,
  text,
  until,
  waitHidden,
  waitText,
} from './harness.mjs';

const env = await startEnvironment();
after(() => env.close());
afterEach(() => env.closePages());

const isRecord = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);

// What a page shows when it draws a value of the wrong kind as it came.
const RESIDUE = ['[object', 'undefined', 'NaN', 'Infinity', String(SWAPPED_NUMBER), '987,654,321', SWAPPED_TEXT];

// The loaders by the answer they read: the view they draw on and the control that loads again.
const LOADERS = [
  { route: 'GET /status', view: 'home', reload: '#refresh' },
  { route: 'GET /me', view: 'home', reload: '#refresh' },
  { route: 'GET /updates', view: 'home', reload: '#refresh' },
  { route: 'GET /dino', view: 'storage', reload: '#storage-refresh' },
  { route: 'GET /map', view: 'map', reload: '.nav-item[data-view="map"]' },
  { route: 'GET /map', view: 'map', reload: '.nav-item[data-view="map"]', explored: true },
  { route: 'GET /admin', view: 'admin', reload: '#admin-refresh' },
];

// Every field path of an answer, as the fault names them ("server.name", "events[].startAt"),
// records and lists included.
function fieldPaths(value, prefix = '') {
  const paths = new Set();
  for (const [key, v] of Object.entries(value)) {
    const path = prefix + key;
    paths.add(path);
    if (isRecord(v)) for (const inner of fieldPaths(v, `${path}.`)) paths.add(inner);
    if (Array.isArray(v)) {
      for (const entry of v.filter(isRecord)) for (const inner of fieldPaths(entry, `${path}[].`)) paths.add(inner);
    }
  }
  return [...paths];
}

// The texts and larger numbers of an answer with the paths where they occur.
function values(value, path = '', found = []) {
  if (typeof value === 'string' && value.length >= 4) found.push({ shown: value, path });
  if (typeof value === 'number' && Math.abs(value) >= 1000) {
    found.push({ shown: new Intl.NumberFormat('en-US').format(value), path });
  }
  if (Array.isArray(value)) for (const entry of value) values(entry, `${path}[]`, found);
  else if (isRecord(value))
    for (const [key, v] of Object.entries(value)) values(v, path ? `${path}.${key}` : key, found);
  return found;
}

// Values drawn only within another field's drawing: the mutations to choose from appear only in
// the slots of the current ones.
const DRAWN_WITHIN = { 'dino.current': ['dino.all'] };

const under = (path, field) => path === field || path.startsWith(`${field}.`) || path.startsWith(`${field}[]`);

const pageText = (page) => page.evaluate(() => document.body.textContent);

async function answerOf(page, route) {
  const res = await fetch(`${env.devsite.origin}/api/launcher${route.split(' ')[1]}`, {
    headers: { authorization: `Bearer ${await stored(page, 'zorv.token')}` },
  });
  return res.json();
}

async function reload(page, loader) {
  await afterAnswer(page, loader.route, () => page.click(loader.reload));
}

for (const loader of LOADERS) {
  test(`each field of ${loader.route}${loader.explored ? ' (explored map)' : ''} of a wrong kind leaves every other field drawn`, async () => {
    await env.control('POST', '/reset');
    if (loader.explored) await env.control('POST', '/state/map', { image: null });
    const page = await env.open({ token: 'admin' });
    await until(page, () => !document.getElementById('who').hidden);
    if (loader.view !== 'home') await nav(page, loader.view);
    await reload(page, loader);
    const baseline = await pageText(page);
    const answer = await answerOf(page, loader.route);
    // The answer's values that the page draws.
    const drawn = values(answer).filter((v) => baseline.includes(v.shown));
    assert.ok(drawn.length > 0, 'the answer draws something');

    for (const field of fieldPaths(answer)) {
      const gone = [field, ...(DRAWN_WITHIN[field] ?? [])];
      const kept = [...new Set(drawn.filter((v) => !gone.some((g) => under(v.path, g))).map((v) => v.shown))];
      for (const as of WRONG_KINDS) {
        await env.control('POST', '/fault', { route: loader.route, kind: 'retype', as, paths: [field] });
        await reload(page, loader);
        const what = `${field} as ${as}`;
        const now = await poll(
          async () => {
            const shown = await pageText(page);
            return kept.every((v) => shown.includes(v)) && shown;
          },
          { what: `every other field of ${loader.route} to draw with ${what}`, timeout: 3000 },
        ).catch(async (error) => {
          const shown = await pageText(page);
          error.message += ` — missing: ${JSON.stringify(kept.filter((v) => !shown.includes(v)))}`;
          throw error;
        });
        assert.deepEqual(
          RESIDUE.filter((r) => now.includes(r)),
          [],
          what,
        );
        assert.deepEqual(page.errors, [], what);
      }
    }
  });
}

for (const as of WRONG_KINDS) {
  test(`with every plain field of every answer ${as === 'swap' ? 'swapped' : `as ${as}`} the page starts, runs its timers and opens every view`, async () => {
    await env.control('POST', '/reset');
    await env.control('POST', '/fault', { route: '*', kind: 'retype', as });
    const page = await env.open({ token: 'admin' });
    await started(page);

    // The refresh timers run: the status every 30 s, the update check every 10 minutes.
    const statusAsks = () => page.evaluate(() => window.__asked.filter((r) => r === 'GET /status').length);
    const asked = await statusAsks();
    await page.clock.runFor(30000);
    await poll(async () => (await statusAsks()) > asked, { what: 'the status timer' });
    await page.clock.runFor(600000);
    await poll(async () => (await hostCalls(page, 'check_update')).length >= 2, { what: 'the update timer' });

    for (const view of ['storage', 'map', 'shop', 'daily', 'home']) {
      await nav(page, view);
      await until(page, (v) => !document.getElementById(`view-${v}`).hidden, view);
    }
    const shown = await pageText(page);
    assert.deepEqual(
      RESIDUE.filter((r) => shown.includes(r)),
      [],
    );
    assert.deepEqual(page.errors, []);
  });
}

// The answers to the player's actions, each with every plain field of a wrong kind.
const ACTIONS = [
  {
    route: 'POST /daily',
    view: 'daily',
    press: '#daily',
    note: 'daily-note',
    says: 'Something went wrong. Please try again.',
  },
  {
    route: 'POST /vip/buy',
    view: 'shop',
    press: '#vip-list button',
    note: 'shop-note',
    says: 'Could not create the invoice. Please try again.',
  },
  {
    route: 'POST /shop',
    view: 'shop',
    press: '#shop button:not([disabled])',
    note: 'shop-note',
    says: 'Purchase failed. No points were taken.',
  },
  {
    route: 'POST /dino',
    view: 'storage',
    press: '#dino-store',
    note: 'dino-note',
    says: 'Something went wrong. Your stored dinosaur is safe. Try again.',
  },
  { route: 'POST /admin', view: 'admin', press: '#ad-players button', note: 'admin-note', says: 'Failed (error).' },
];

for (const action of ACTIONS) {
  test(`an answer to ${action.route} with fields of a wrong kind reads as a failure`, async () => {
    for (const as of WRONG_KINDS) {
      // The website carries the action out before the fault changes its answer.
      await env.control('POST', '/reset');
      await env.control('POST', '/fault', { route: action.route, kind: 'retype', as });
      const page = await env.open({ token: 'admin' });
      await until(page, () => !document.getElementById('who').hidden);
      await nav(page, action.view);
      await page.locator(action.press).first().click();
      await waitText(page, action.note, action.says);
      assert.deepEqual(page.errors, [], as);
      await env.closePages();
    }
  });
}

test('a payment state of a wrong kind leaves the invoice waiting', async () => {
  await env.control('POST', '/reset');
  const page = await env.open({ token: true });
  await until(page, () => !document.getElementById('who').hidden);
  await nav(page, 'shop');
  await page.locator('#vip-list button').first().click();
  await waitText(page, 'pay-status', 'Waiting for payment…');
  for (const as of WRONG_KINDS) {
    await env.control('POST', '/fault', { route: 'GET /vip/payment', kind: 'retype', as });
    await afterAnswer(page, 'GET /vip/payment', () => page.clock.runFor(3000));
    assert.equal(await text(page, 'pay-status'), 'Waiting for payment…', as);
  }
  assert.deepEqual(page.errors, []);
});

test('a sign-in answer whose token is of a wrong kind stores none and leaves the page signed out', async () => {
  for (const as of WRONG_KINDS) {
    await env.control('POST', '/reset');
    await env.control('POST', '/fault', { route: 'POST /token', kind: 'retype', as });
    const page = await env.open();
    await page.click('#login');
    const { code } = await env.control('POST', '/code', {});
    await afterAnswer(page, 'POST /token', () => emit(page, 'login-result', { code, error: null }));
    await waitHidden(page, 'login-note');
    assert.equal(await stored(page, 'zorv.token'), null, as);
    assert.equal(await hidden(page, 'login'), false, as);
    assert.deepEqual(page.errors, [], as);
    await env.closePages();
  }
});
