// The page's language: the first default from the system's languages, the switch, what it
// redraws and that it asks the website nothing.
import { test, after, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { startEnvironment, askedDuring, until } from './harness.mjs';

const env = await startEnvironment();
after(() => env.close());
afterEach(() => env.closePages());

// A browser whose system prefers `languages`, in that order.
const preferring = (languages) => [
  {
    content: `Object.defineProperty(navigator, 'languages', { get: () => ${JSON.stringify(languages)} });`,
  },
];

const text = (page, selector) => page.textContent(selector);
const lang = (page) => page.evaluate(() => document.documentElement.lang);
const pressed = (page) =>
  page.evaluate(() =>
    [...document.querySelectorAll('#lang-switch button')].map(
      (b) => `${b.textContent}:${b.getAttribute('aria-pressed')}`,
    ),
  );

test('the first language follows the system: Mongolian for mn, mn-MN and mn-Cyrl, English otherwise', async () => {
  const cases = [
    { languages: ['mn'], want: 'mn' },
    { languages: ['mn-MN', 'en-US'], want: 'mn' },
    { languages: ['mn-Cyrl'], want: 'mn' },
    { languages: ['en-US', 'mn-MN'], want: 'en' },
    { languages: ['ru-RU'], want: 'en' },
    { languages: [], want: 'en' },
  ];
  for (const { languages, want } of cases) {
    const page = await env.open({ init: preferring(languages) });
    assert.equal(await lang(page), want, languages.join(','));
    assert.equal(await text(page, '.nav-item[data-view="home"] span'), want === 'mn' ? 'Нүүр' : 'Home');
    await env.closePages();
  }
});

test('a stored language wins over the system, and the switch shows which is on', async () => {
  const page = await env.open({ init: preferring(['mn-MN']), storage: { 'zorv.lang': 'en' } });
  assert.equal(await lang(page), 'en');
  assert.deepEqual(await pressed(page), ['EN:true', 'МН:false']);
  assert.equal(await text(page, '#login'), 'Sign in with Steam');
});

test('switching redraws fixed texts, labels and the player card at once, remembered, without a website request', async () => {
  const page = await env.open({ token: true, storage: { 'zorv.view': 'daily' } });
  await until(page, () => document.getElementById('dl-balance').textContent !== '–');
  assert.equal(await text(page, '#daily'), 'Claim Reward');
  assert.equal(await page.getAttribute('#ad-search', 'placeholder'), 'Find a player');

  const asked = await askedDuring(page, () => page.click('#lang-switch button[data-lang="mn"]'));
  assert.deepEqual(asked, []);
  assert.equal(await lang(page), 'mn');
  assert.deepEqual(await pressed(page), ['EN:false', 'МН:true']);
  assert.equal(await text(page, '.nav-item[data-view="daily"] span'), 'Өдрийн шагнал');
  assert.equal(await text(page, '#daily'), 'Шагнал авах');
  assert.equal(await page.getAttribute('#ad-search', 'placeholder'), 'Тоглогч хайх');
  assert.match(await text(page, '#dl-rule'), /^Тоглосон цаг тутамд \d+ оноо авна\./);
  assert.match(await text(page, '#dl-status'), /^(Авахад бэлэн|Өнөөдөр авсан)$/);
  assert.equal(await page.getAttribute('.nav', 'aria-label'), 'Цонхнууд');
  assert.equal(await page.evaluate(() => localStorage.getItem('zorv.lang')), 'mn');

  await page.click('#lang-switch button[data-lang="en"]');
  assert.equal(await text(page, '#daily'), 'Claim Reward');
  assert.equal(await text(page, '.nav-item[data-view="daily"] span'), 'Daily Reward');
});

test('the join steps keep their bold names in either language, and sign-out puts back the fixed texts in the language on', async () => {
  const page = await env.open({ token: true, storage: { 'zorv.lang': 'mn' } });
  await until(page, () => document.getElementById('user-name').textContent !== '');
  const steps = () => page.evaluate(() => [...document.querySelectorAll('#join-steps li')].map((li) => li.innerHTML));
  assert.equal((await steps())[2], '<b>ZORV HOLD | MN</b>-ийг сонгоод <b>Join</b> дарна.');
  await page.click('#lang-switch button[data-lang="en"]');
  assert.equal((await steps())[0], 'Press <b>Play</b>, then open the <b>server list</b>.');
  await page.click('#lang-switch button[data-lang="mn"]');
  await page.click('#logout');
  await until(page, () => !document.getElementById('login').hidden);
  assert.equal(await text(page, '#hero-name'), 'Амьд үлдэгч');
  assert.equal(await text(page, '#login'), 'Steam-ээр нэвтрэх');
});

// The texts on screen that are neither Mongolian nor a proper name or the website's own data:
// each visible text node that reads as an English text of the catalog (its placeholders taken as
// anything), holds two English words in a row or an English date. The elements the website fills are left out.
function untranslated(en) {
  const WEBSITE_DATA = [
    '#user-name',
    '#hero-name',
    '#st-dino',
    '#dl-dino',
    '.upd-title',
    '.upd-body',
    '.hist-reason',
    '.card-title',
    '.ap-name',
    '#inf-event',
    '#dino-live-title',
    '.mut-slot select',
    '#shop .small',
    '#marker-label',
    '#user-badge',
    '#voice-mic',
    '#voice-output',
    // The game's own menu, which is English.
    '#join-steps b',
  ];
  const escape = (text) => text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
  const templates = Object.values(en)
    .filter((text) => /[a-z]{3}/.test(text.replace(/\{\{\w+\}\}/g, '')))
    .map((text) => new RegExp(`^${escape(text.replace(/<\/?b>/g, '')).replace(/\\\{\\\{\w+\\\}\\\}/g, '.+?')}$`));
  const found = [];
  const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    const text = node.textContent.trim();
    const parent = node.parentElement;
    if (!text || !parent.checkVisibility() || parent.closest('svg, script, style, code')) continue;
    if (WEBSITE_DATA.some((selector) => parent.closest(selector))) continue;
    // Chat commands of the game (!restore tric) are no English.
    const words = text.replace(/![a-z]+( [a-z0-9]+)?/g, '');
    const english =
      /\b[a-z]{2,} [a-z]{2,}\b/.test(words) || /\b(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) \d/.test(text);
    if (english || templates.some((template) => template.test(text))) found.push(text);
  }
  for (const node of document.querySelectorAll('[aria-label], [placeholder], [title], img[alt]')) {
    for (const name of ['aria-label', 'placeholder', 'title', 'alt']) {
      const value = node.getAttribute(name)?.trim();
      if (value && templates.some((template) => template.test(value))) found.push(`${name}=${value}`);
    }
  }
  return found;
}

test('in Mongolian no view shows a text outside the catalogs, beyond names and the website data', async () => {
  const { readFile } = await import('node:fs/promises');
  const en = JSON.parse(await readFile(new URL('../../locales/en.json', import.meta.url), 'utf8'));
  const page = await env.open({ token: 'admin', storage: { 'zorv.lang': 'mn' } });
  await until(page, () => document.getElementById('user-name').textContent !== '');
  const seen = {};
  for (const name of ['home', 'daily', 'storage', 'map', 'shop', 'voice', 'admin']) {
    await page.click(`.nav-item[data-view="${name}"]`);
    await page.waitForTimeout(300);
    seen[name] = await page.evaluate(untranslated, en);
  }
  await page.click('.nav-item[data-view="home"]');
  await page.click('#play');
  await until(page, () => !document.getElementById('join-overlay').hidden);
  seen.join = await page.evaluate(untranslated, en);
  assert.deepEqual(seen, { home: [], daily: [], storage: [], map: [], shop: [], voice: [], admin: [], join: [] });
});
