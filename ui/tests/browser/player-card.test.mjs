// The player card across the page, the badge, and the daily reward.
import { test, after, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { startEnvironment, until, text, hidden, disabled, classes, waitText, stored } from './harness.mjs';

const env = await startEnvironment();
after(() => env.close());
afterEach(() => env.closePages());

async function openWithCard(patch, token = true, view = 'home') {
  await env.control('POST', '/reset');
  if (patch) await env.control('POST', '/state/me', patch);
  const page = await env.open({ token, storage: { 'zorv.view': view } });
  await until(page, () => !document.getElementById('who').hidden);
  return page;
}

test('the card fills the top bar, the home tiles, the daily view and the storage points', async () => {
  const page = await openWithCard(null, 'admin');
  const texts = await page.evaluate(() =>
    Object.fromEntries(
      [
        'user-name',
        'hero-hello',
        'hero-name',
        'st-dino',
        'st-dino-sub',
        'st-points',
        'st-points-sub',
        'dl-balance',
        'dl-reward',
        'daily',
        'dl-status',
        'dl-dino',
        'dl-playtime',
        'dl-rule',
        'sg-points',
      ].map((id) => [id, document.getElementById(id).textContent]),
    ),
  );
  assert.deepEqual(texts, {
    'user-name': 'Temuujin_MN',
    'hero-hello': 'Welcome back,',
    'hero-name': 'Temuujin_MN',
    'st-dino': 'Allosaurus',
    'st-dino-sub': '82% growth',
    'st-points': '12,345',
    'st-points-sub': 'Daily reward ready',
    'dl-balance': '12,345',
    'dl-reward': '+50 Points',
    daily: 'Claim Reward',
    'dl-status': 'Ready to claim',
    'dl-dino': 'Allosaurus · 82%',
    'dl-playtime': '26h 3m',
    'dl-rule':
      'You earn 10 points for every hour played. Claim 50 bonus points once a day after playing on the server.',
    'sg-points': '12,345',
  });
  assert.deepEqual(await classes(page, 'dl-status'), ['tile-status', 'ok']);
  assert.equal(await disabled(page, 'daily'), false);
  assert.equal(await page.getAttribute('#avatar', 'src'), `${env.devsite.origin}/img/avatar.svg`);
  assert.equal(await hidden(page, 'avatar'), false);

  const history = await page.evaluate(() =>
    [...document.querySelectorAll('#history li')].map((li) => [
      li.querySelector('.hist-reason').textContent,
      li.querySelector('time').textContent,
      li.lastChild.textContent,
      li.lastChild.className,
    ]),
  );
  assert.equal(history.length, 9);
  assert.deepEqual(history[0].slice(0, 1).concat(history[0].slice(2)), ['Playtime', '+10', 'plus']);
  assert.match(history[0][1], /^[A-Z][a-z]{2} \d{1,2} · \d\d:\d\d$/);
  assert.deepEqual(history[1].slice(2), ['-300', 'minus']);
  assert.equal(history[7][0], 'transfer');
  assert.deepEqual(
    history.map((h) => h[0]),
    ['Playtime', 'Spent', 'Daily reward', 'Event', 'Playtime', 'Purchase', 'Admin', 'transfer', 'Admin'],
  );
});

test('the badge says Admin, else the package, else Player, and the Admin entry follows', async () => {
  const cases = [
    { token: 'admin', patch: null, badge: 'Admin', cls: ['badge', 'admin'], adminNav: true },
    { token: true, patch: null, badge: 'Gold', cls: ['badge', 'gold'], adminNav: false },
    {
      token: true,
      patch: { vip: { title: 'Diamond', tier: 'diamond' } },
      badge: 'Diamond',
      cls: ['badge', 'diamond'],
      adminNav: false,
    },
    { token: true, patch: { vip: null }, badge: 'Player', cls: ['badge'], adminNav: false },
    { token: true, patch: { vip: { title: 'Odd', tier: 'gold tier' } }, badge: 'Odd', cls: ['badge'], adminNav: false },
  ];
  for (const c of cases) {
    const page = await openWithCard(c.patch, c.token);
    const label = JSON.stringify(c);
    assert.equal(await text(page, 'user-badge'), c.badge, label);
    assert.deepEqual(await classes(page, 'user-badge'), c.cls, label);
    assert.equal(await hidden(page, 'nav-admin'), !c.adminNav, label);
    await env.closePages();
  }
});

test('a card without game state or points history is drawn with its fallbacks', async () => {
  const cases = [
    { patch: { player: null }, dino: 'Not in-game' },
    { patch: { player: { online: true, dino: null, playtimeSecs: 0 } }, dino: 'Choosing' },
    { patch: { player: { online: false, dino: null, playtimeSecs: null } }, dino: 'Not in-game' },
  ];
  for (const c of cases) {
    const page = await openWithCard(c.patch);
    assert.equal(await text(page, 'st-dino'), c.dino);
    assert.equal(await text(page, 'st-dino-sub'), 'Growth unavailable');
    assert.equal(await text(page, 'dl-dino'), 'Not detected');
    assert.equal(await text(page, 'dl-playtime'), '–');
    await env.closePages();
  }
});

test('a later card without a picture keeps the one on screen; each card redraws the rest', async () => {
  const page = await openWithCard(null);
  const first = await page.getAttribute('#avatar', 'src');
  await env.control('POST', '/state/me', { user: { name: 'Renamed', avatarUrl: null }, points: { balance: 7 } });
  await page.click('#refresh');
  await waitText(page, 'user-name', 'Renamed');
  assert.equal(await page.getAttribute('#avatar', 'src'), first);
  assert.equal(await hidden(page, 'avatar'), false);
  assert.equal(await text(page, 'st-points'), '7');
});

test('the card is loaded again every 120000 ms while a token is stored', async () => {
  const page = await openWithCard(null);
  await env.control('POST', '/state/me', { points: { balance: 500 } });
  await page.clock.runFor(120000);
  await waitText(page, 'st-points', '500');
});

test('claiming the daily reward shows the answer and reloads the card', async () => {
  const cases = [
    { name: 'granted', text: 'Daily reward claimed: +50 points.', ok: true, button: 'Claimed Today' },
    {
      name: 'granted without an amount',
      fault: { route: 'POST /daily', kind: 'missing' },
      text: 'Daily reward claimed: +50 points.',
      ok: true,
    },
    { name: 'already claimed', queue: ['claimed'], text: 'You already claimed today. Come back tomorrow.' },
    {
      name: 'minutes to play',
      queue: [{ result: 'play', needMin: 25 }],
      text: 'Play 25 more minutes on the server to claim.',
    },
    { name: 'play, no minutes', queue: ['play'], text: 'Play on the server to claim the daily reward.' },
    { name: 'game server down', queue: ['down'], text: 'Could not reach the server. Try again in a few minutes.' },
    { name: 'unknown code', queue: ['weird'], text: 'Something went wrong. Please try again.' },
    {
      name: 'no answer',
      fault: { route: 'POST /daily', kind: 'down' },
      text: 'Something went wrong. Please try again.',
    },
    {
      name: 'error status',
      fault: { route: 'POST /daily', kind: 'status', status: 502 },
      text: 'Something went wrong. Please try again.',
    },
  ];
  for (const c of cases) {
    await env.control('POST', '/reset');
    if (c.queue) await env.control('POST', '/state/daily', { queue: c.queue });
    if (c.fault) await env.control('POST', '/fault', c.fault);
    const page = await env.open({ token: true, storage: { 'zorv.view': 'daily' } });
    await waitText(page, 'daily', 'Claim Reward');
    await env.control('DELETE', '/log');
    await page.click('#daily');
    await waitText(page, 'daily-note', c.text);
    assert.equal((await classes(page, 'daily-note')).includes('ok'), Boolean(c.ok), c.name);
    if (c.button) {
      await waitText(page, 'daily', c.button);
      assert.equal(await disabled(page, 'daily'), true);
      await waitText(page, 'dl-status', 'Claimed today');
      assert.deepEqual(await classes(page, 'dl-status'), ['tile-status']);
    }
    const claim = (await env.apiLog()).find((r) => r.route === 'POST /daily');
    assert.equal(claim.authorization, true, c.name);
    assert.ok(await stored(page, 'zorv.token'), c.name);
    await env.closePages();
  }
});
