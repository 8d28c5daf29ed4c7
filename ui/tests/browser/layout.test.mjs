// The layout with the long texts a real community has, in every view, language, window size and
// text size: no text is cut off unless it ends with an ellipsis and its element carries the full
// text in `title` (and in its accessible name).
import { test, after, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { startEnvironment, nav, until } from './harness.mjs';

const env = await startEnvironment();
after(() => env.close());
afterEach(() => env.closePages());

const stretch = (text, length) => text.repeat(Math.ceil(length / text.length)).slice(0, length);

// Long texts as a community's own data has them.
const PLAYER = stretch('Батмөнхийн Эрдэнэчимэг Цогтбаатар ', 60);
const NEWS_TITLE = stretch('Шинэчлэл: Gateway газрын зургийн өмнөд хэсгийн төрөх цэгүүд ', 120);
const PACKAGE_TITLE = stretch('АЛТАН БАГЦ · 30 ХОНОГ · ӨСӨЛТ ', 40);
const SPECIES = 'Pachycephalosaurus';
const BALANCE = 12345678;

async function longTexts() {
  await env.control('POST', '/reset');
  const now = Date.now();
  await env.control('POST', '/state/updates', {
    updates: [{ title: NEWS_TITLE, at: now - 3600000, body: `${NEWS_TITLE}\n\n${NEWS_TITLE}` }],
  });
  await env.control('POST', '/state/status', {
    events: [{ id: 'ev-long', name: NEWS_TITLE, startAt: now + 3 * 3600000 }],
  });
  await env.control('POST', '/state/me', {
    user: { name: PLAYER },
    vip: { title: PACKAGE_TITLE },
    player: { online: true, dino: { species: SPECIES, growth: 0.82, prime: true } },
    points: {
      balance: BALANCE,
      perHour: 12345,
      history: [{ reason: 'purchase', at: new Date(now).toISOString(), delta: -BALANCE }],
    },
    shop: [{ id: 'long', title: PACKAGE_TITLE, text: NEWS_TITLE, cooldownHours: 720, price: BALANCE }],
    packages: {
      canBuy: true,
      list: [{ tier: 'gold', days: 30, title: PACKAGE_TITLE, pct: 50, slots: 2, price: BALANCE }],
    },
  });
  await env.control('POST', '/state/dino', {
    dino: { species: SPECIES },
    stored: [
      {
        species: SPECIES,
        growth: 1,
        female: true,
        prime: true,
        mutations: ['Hemomania', 'Reinforced Tendons'],
        stored_at: new Date(now).toISOString(),
        status: 'stored',
      },
    ],
  });
  await env.control('POST', '/state/map', { me: { species: SPECIES } });
  await env.control('POST', '/state/admin', { players: [{ id: '76561198000000001', name: PLAYER, inGame: true }] });
}

// Texts on screen that are cut off: by an element that hides its overflow, or by the window
// itself. A cut-off text is sound only when it ends with an ellipsis and the element carrying it
// says the full text in `title` and in its accessible name.
function clippedTexts() {
  const found = [];
  const clean = (s) => s.replace(/\s+/g, ' ').trim();
  const hides = (value) => value === 'hidden' || value === 'clip';
  const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    const host = node.parentElement;
    if (!clean(node.textContent) || !host.checkVisibility({ visibilityProperty: true })) continue;
    const range = document.createRange();
    range.selectNodeContents(node);
    const text = range.getBoundingClientRect();
    if (text.width === 0) continue;
    let cutBy = null;
    for (let a = host; a && a !== document.body && !cutBy; a = a.parentElement) {
      const style = getComputedStyle(a);
      const box = a.getBoundingClientRect();
      const wide = hides(style.overflowX) && (text.left < box.left - 1 || text.right > box.right + 1);
      const tall = hides(style.overflowY) && (text.top < box.top - 1 || text.bottom > box.bottom + 1);
      if (wide || tall) cutBy = a;
    }
    const offWindow = !cutBy && (text.right > innerWidth + 1 || text.left < -1);
    if (!cutBy && !offWindow) continue;
    const owner = cutBy ?? host;
    const style = getComputedStyle(owner);
    const ellipsis = style.textOverflow === 'ellipsis' || style.webkitLineClamp !== 'none';
    const full = clean(owner.textContent);
    const titled = owner.closest('[title]');
    const label = titled?.getAttribute('aria-label');
    const named = titled && clean(titled.title) === full && (label === null || clean(label).includes(full));
    if (offWindow || !ellipsis || !named) {
      const name = owner.id ? `#${owner.id}` : `.${[...owner.classList].join('.')}`;
      found.push(`${name}${offWindow ? ' (past the window)' : ''}: ${full.slice(0, 40)}`);
    }
  }
  return [...new Set(found)];
}

// Each view, with a long text it draws once its data is in.
const VIEWS = {
  home: NEWS_TITLE,
  daily: '12,345,678',
  storage: SPECIES,
  map: '',
  shop: PACKAGE_TITLE,
  voice: '',
  admin: PLAYER,
};
const SIZES = [
  [900, 600],
  [1100, 700],
  [1920, 1080],
];

const TEXT_SIZES = ['100', '115', '130'];

for (const lang of ['en', 'mn']) {
  for (const [width, height] of SIZES) {
    test(`${lang} at ${width}×${height}, every text size: long texts wrap, or end with an ellipsis and carry their full text`, async () => {
      await longTexts();
      const page = await env.open({ token: 'admin', width, height, storage: { 'zorv.lang': lang } });
      await until(page, () => !document.getElementById('who').hidden);
      const cut = {};
      const look = async (what) => {
        const texts = await page.evaluate(clippedTexts);
        if (texts.length) cut[what] = texts;
      };
      for (const size of TEXT_SIZES) {
        await page.click(`#text-size [data-text-size="${size}"]`);
        for (const [view, drawn] of Object.entries(VIEWS)) {
          await nav(page, view);
          await until(page, (v) => document.getElementById(`view-${v[0]}`).textContent.includes(v[1]), [view, drawn]);
          await look(`${size}% ${view}`);
        }
        // The payment for the package with the long title, at the largest text size.
        if (size === TEXT_SIZES.at(-1)) {
          await nav(page, 'shop');
          await page.locator('#vip-list button').first().click();
          await until(page, (title) => document.getElementById('pay-title').textContent.includes(title), PACKAGE_TITLE);
          await look(`${size}% payment`);
        }
      }
      assert.deepEqual(cut, {});
    });
  }
}

test('the news list keeps 260 px in the default window and takes the height a taller window gives', async () => {
  await env.control('POST', '/reset');
  const now = Date.now();
  const news = Array.from({ length: 20 }, (_, i) => ({
    title: `${NEWS_TITLE} ${i}`,
    at: now - i * 3600000,
    body: NEWS_TITLE,
  }));
  await env.control('POST', '/state/updates', { updates: news });
  for (const [width, height, taller] of [
    [900, 600, false],
    [1100, 700, false],
    [1920, 1080, true],
  ]) {
    const page = await env.open({ width, height });
    await until(page, () => document.querySelectorAll('#updates li').length === 20);
    const listHeight = await page.evaluate(() => document.getElementById('updates').getBoundingClientRect().height);
    if (taller) assert.ok(listHeight > 400, `${width}×${height}: ${listHeight}`);
    else assert.equal(Math.round(listHeight), 260, `${width}×${height}`);
  }
});
