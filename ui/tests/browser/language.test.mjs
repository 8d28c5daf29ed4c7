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
