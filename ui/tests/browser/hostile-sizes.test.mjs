// Values too large for the page: numbers beyond any real one read "–", and no text leaves the
// tile, card or panel it is drawn in, at the smallest window and the default one.
import { test, after, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { startEnvironment, afterAnswer, nav, text, until, waitText } from './harness.mjs';

const env = await startEnvironment();
after(() => env.close());
afterEach(() => env.closePages());

// A name with no place to break it, as a website may send for a species or a player.
const LONG = 'Pachycephalosaurus'.repeat(6);
const LONG_WORDS = 'A very long name for an event that goes on and on '.repeat(4);

async function hostileState() {
  await env.control('POST', '/reset');
  await env.control('POST', '/state/status', {
    server: { name: LONG, online: 1e308 },
    events: [{ id: 'ev-long', name: LONG_WORDS, startAt: 8.6e15 }],
  });
  await env.control('POST', '/state/me', {
    user: { name: LONG },
    vip: { title: LONG, pct: 1e308 },
    player: { dino: { species: LONG }, playtimeSecs: 1e308 },
    points: {
      balance: 1e308,
      daily: -1e308,
      perHour: 1e308,
      history: [{ reason: LONG, at: new Date().toISOString(), delta: -1e308 }],
    },
    shop: [{ id: 'x', title: LONG, text: LONG, cooldownHours: 1e308, price: 1e308 }],
    packages: {
      canBuy: true,
      list: [{ tier: 'gold', days: 1e308, title: LONG, pct: 1e308, slots: 1e308, price: 1e308 }],
    },
  });
  await env.control('POST', '/state/dino', {
    slots: 1e308,
    dino: { species: LONG },
    stored: [
      {
        species: LONG,
        growth: 1,
        female: true,
        prime: true,
        mutations: [LONG],
        stored_at: new Date().toISOString(),
        status: 'stored',
      },
    ],
  });
  await env.control('POST', '/state/admin', { players: [{ id: LONG, name: LONG, inGame: true }] });
}

// Text on screen that reaches beyond its box: the nearest tile, card, panel or bar around it,
// after what its own clipping ancestors cut off.
function overflowing() {
  const BOX = '.stat, .tile, .card, .panel, .map-box, .topbar, .server-card, .hero, .overlay-card';
  const found = [];
  const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    const host = node.parentElement;
    if (!node.textContent.trim() || !host.checkVisibility()) continue;
    const box = host.closest(BOX);
    if (!box) continue;
    const range = document.createRange();
    range.selectNodeContents(node);
    let { left, right, top, bottom } = range.getBoundingClientRect();
    for (let a = host; a !== box; a = a.parentElement) {
      const style = getComputedStyle(a);
      const clip = a.getBoundingClientRect();
      if (style.overflowX !== 'visible') [left, right] = [Math.max(left, clip.left), Math.min(right, clip.right)];
      if (style.overflowY !== 'visible') [top, bottom] = [Math.max(top, clip.top), Math.min(bottom, clip.bottom)];
    }
    const b = box.getBoundingClientRect();
    if (right > left && (left < b.left - 1 || right > b.right + 1 || top < b.top - 1 || bottom > b.bottom + 1)) {
      found.push(`${host.id || host.className}: ${node.textContent.slice(0, 30)}`);
    }
  }
  return found;
}

const NUMBERS = {
  'st-points': '–',
  'dl-balance': '–',
  'dl-reward': '– Points',
  'sg-points': '–',
  'top-players': '–',
  'sg-slots': '1/–',
};

for (const [width, height] of [
  [900, 600],
  [1100, 700],
]) {
  test(`at ${width}×${height} numbers beyond any real value read "–" and no text leaves its box`, async () => {
    await hostileState();
    const page = await env.open({ token: 'admin', width, height });
    await until(page, () => !document.getElementById('who').hidden);
    for (const view of ['home', 'daily', 'storage', 'shop', 'admin']) {
      await nav(page, view);
      if (view === 'storage') await waitText(page, 'sg-slots', NUMBERS['sg-slots']);
      if (view === 'admin') await until(page, () => document.querySelector('#ad-players .ap-name'));
      assert.deepEqual(await page.evaluate(overflowing), [], view);
    }
    for (const [id, want] of Object.entries(NUMBERS)) assert.equal(await text(page, id), want, id);
    assert.doesNotMatch(await page.evaluate(() => document.body.textContent), /e\+308|Infinity|NaN/);
  });
}

test('a map position beyond the picture shows no marker, and a long label stays on the map', async () => {
  await env.control('POST', '/reset');
  const page = await env.open({ token: true, width: 900, height: 600 });
  await until(page, () => !document.getElementById('who').hidden);
  await env.control('POST', '/state/map', { me: { u: 1e308, v: 0.5, species: LONG } });
  await nav(page, 'map');
  await until(page, () => !document.getElementById('map-box').hidden);
  assert.equal(await page.evaluate(() => document.getElementById('marker').hidden), true);

  // At the right edge of the picture the label is drawn inside the map.
  await env.control('POST', '/state/map', { me: { u: 0.99, v: 0.5 } });
  await afterAnswer(page, 'GET /map', () => page.clock.runFor(5000));
  await until(page, () => !document.getElementById('marker').hidden);
  assert.deepEqual(await page.evaluate(overflowing), []);
});
