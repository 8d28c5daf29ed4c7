// The page frame: start-up, navigation, Play, links, the visual rules and storage failures.
import { test, after, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import {
  askedDuring,
  startEnvironment,
  poll,
  until,
  started,
  hidden,
  text,
  waitText,
  waitHidden,
  hostCalls,
  release,
  emit,
  stored,
  nav,
} from './harness.mjs';

const env = await startEnvironment();
after(() => env.close());
afterEach(() => env.closePages());

const VIEWS = ['home', 'daily', 'storage', 'map', 'shop', 'voice', 'admin'];

const shownView = (page) =>
  page.evaluate((views) => views.filter((v) => !document.getElementById(`view-${v}`).hidden), VIEWS);
const activeNav = (page) =>
  page.evaluate(() => [...document.querySelectorAll('.nav-item.active')].map((b) => b.dataset.view));

// Runs `action` and waits until the website has seen every wanted request; gives all routes seen.
async function routesAfter(action, wanted) {
  await env.control('DELETE', '/log');
  await action();
  return poll(
    async () => {
      const routes = (await env.apiLog()).map((r) => r.route);
      return wanted.every((w) => routes.includes(w)) && routes;
    },
    { what: wanted.join(', ') },
  );
}

test('start-up talks to the host in order and leaves the page in its signed-out look', async () => {
  await env.control('POST', '/reset');
  const page = await env.open();
  const order = await page.evaluate(() => window.__host.order);
  assert.deepEqual(order.slice(0, 4), ['site_url', 'listen:ptt', 'listen:ptt-blocked', 'listen:login-result']);
  assert.equal(order.at(-1), 'check_update');
  // The first loads went to the website that site_url named, without a token; showing
  // the home view loads the news once more, which may reach the website a moment later.
  await poll(async () => (await env.apiLog()).length >= 3);
  const log = await env.apiLog();
  assert.deepEqual(log.map((r) => r.route).sort(), ['GET /status', 'GET /updates', 'GET /updates']);
  assert.ok(log.every((r) => !r.authorization));
  await waitText(page, 'top-state', 'Online');

  for (const [id, want] of [
    ['login', false],
    ['who', true],
    ['logout', true],
    ['nav-admin', true],
    ['join-overlay', true],
    ['update-overlay', true],
    ['update-now', true],
    ['update-bar', true],
  ]) {
    assert.equal(await hidden(page, id), want, id);
  }
  const authShown = await page.evaluate(() => [...document.querySelectorAll('[data-auth]')].some((n) => !n.hidden));
  const signinHidden = await page.evaluate(() => [...document.querySelectorAll('[data-signin]')].some((n) => n.hidden));
  assert.equal(authShown, false);
  assert.equal(signinHidden, false);
  assert.deepEqual(await page.evaluate(() => window.__violations), []);
  assert.deepEqual(page.errors, []);
});

test('the stored view comes back when it may, and home takes its place when not', async () => {
  const cases = [
    { stored: undefined, token: undefined, view: 'home' },
    { stored: 'map', token: true, view: 'map' },
    { stored: 'shop', token: undefined, view: 'shop' },
    { stored: 'admin', token: 'admin', view: 'admin' },
    { stored: 'admin', token: true, view: 'home' },
    { stored: 'admin', token: undefined, view: 'home' },
    { stored: 'settings', token: true, view: 'home' },
  ];
  for (const c of cases) {
    await env.control('POST', '/reset');
    const storage = c.stored ? { 'zorv.view': c.stored } : {};
    const page = await env.open({ token: c.token, storage });
    const label = JSON.stringify(c);
    assert.deepEqual(await shownView(page), [c.view], label);
    assert.deepEqual(await activeNav(page), [c.view], label);
    assert.equal(await stored(page, 'zorv.view'), c.view, label);
    await page.context().close();
  }
});

test('no control reacts before the host has named the website', async () => {
  await env.control('POST', '/reset');
  await env.control('DELETE', '/log');
  const page = await env.open({ answers: { site_url: { wait: true } }, ready: false });
  await until(page, () => window.__host.waiting.site_url?.length === 1);
  await page.click('.nav-item[data-view="daily"]');
  await page.click('#play');
  assert.deepEqual(await shownView(page), ['home']);
  assert.equal(await hidden(page, 'join-overlay'), true);
  assert.deepEqual(await env.apiLog(), []);

  await release(page, 'site_url', env.devsite.origin);
  await started(page);
  await waitText(page, 'top-state', 'Online');
  await nav(page, 'daily');
  assert.deepEqual(await shownView(page), ['daily']);
});

test('pressing the button of the view on screen loads its data again', async () => {
  await env.control('POST', '/reset');
  const page = await env.open({ token: 'admin' });
  for (const [view, route] of [
    ['home', 'GET /updates'],
    ['storage', 'GET /dino'],
    ['map', 'GET /map'],
    ['admin', 'GET /admin'],
  ]) {
    await nav(page, view);
    await routesAfter(() => nav(page, view), [route]);
    assert.deepEqual(await shownView(page), [view]);
  }
});

test('the map refreshes every 5000 ms only while it is on screen', async () => {
  await env.control('POST', '/reset');
  const page = await env.open({ token: true });
  await nav(page, 'map');
  const mapLoads = async () => (await env.apiLog()).filter((r) => r.route === 'GET /map').length;
  await poll(async () => (await mapLoads()) === 1);
  await page.clock.runFor(5000);
  await poll(async () => (await mapLoads()) === 2);

  await nav(page, 'home');
  // 30000 ms bring a status load, and no map load.
  const asked = await askedDuring(page, () => page.clock.runFor(30000));
  assert.ok(asked.includes('GET /status'), asked.join(', '));
  assert.ok(!asked.includes('GET /map'), asked.join(', '));

  await routesAfter(() => nav(page, 'map'), ['GET /map']);
});

test('Play starts the game with the join address, copies the search text and shows the steps', async () => {
  const cases = [
    { name: 'with an address', patch: {}, address: '203.0.113.24:7777' },
    { name: 'without an address', patch: { join: null }, address: null },
  ];
  for (const c of cases) {
    await env.control('POST', '/reset');
    await env.control('POST', '/state/status', c.patch);
    const page = await env.open();
    await waitText(page, 'top-state', 'Online');
    await page.evaluate(() => navigator.clipboard.writeText('something else'));
    await page.click('#play');
    await waitHidden(page, 'join-overlay', false);
    assert.deepEqual(await hostCalls(page, 'play'), [{ name: 'play', args: { address: c.address } }], c.name);
    assert.equal(await text(page, 'join-title'), 'The Isle is starting', c.name);
    assert.equal(await hidden(page, 'join-steps'), false, c.name);
    assert.equal(await page.evaluate(() => navigator.clipboard.readText()), 'ZORV', c.name);
    await page.click('#join-ok');
    assert.equal(await hidden(page, 'join-overlay'), true);
    await page.context().close();
  }
});

test('a game start that fails says Steam did not start, without the steps and without copying', async () => {
  const cases = [
    { name: 'the host cannot open the link', open: { answers: { play: { error: 'no program for the link' } } } },
    { name: 'outside the launcher', open: { bridge: false } },
  ];
  for (const c of cases) {
    const page = await env.open(c.open);
    await waitText(page, 'top-state', /Online|Offline/);
    await page.evaluate(() => navigator.clipboard.writeText('something else'));
    await page.click('#play');
    await waitText(page, 'join-title', 'Steam did not start');
    assert.equal(await text(page, 'join-line'), 'Install Steam or start it, then press Play again.', c.name);
    assert.equal(await hidden(page, 'join-steps'), true, c.name);
    assert.equal(await page.evaluate(() => navigator.clipboard.readText()), 'something else', c.name);
    assert.deepEqual(page.errors, [], c.name);
    await page.context().close();
  }
});

test('the join dialog takes the focus, keeps Tab inside, closes on Escape and gives the focus back', async () => {
  const page = await env.open();
  await page.focus('#play');
  await page.keyboard.press('Enter');
  await waitHidden(page, 'join-overlay', false);
  const focused = () => page.evaluate(() => document.activeElement?.id);
  assert.equal(await focused(), 'join-ok');
  for (const key of ['Tab', 'Tab', 'Shift+Tab']) {
    await page.keyboard.press(key);
    assert.equal(
      await page.evaluate(() => document.getElementById('join-overlay').contains(document.activeElement)),
      true,
      key,
    );
  }
  await page.keyboard.press('Escape');
  assert.equal(await hidden(page, 'join-overlay'), true);
  assert.equal(await focused(), 'play');

  // Closed by its button, it gives the focus back as well.
  await page.keyboard.press('Enter');
  await waitHidden(page, 'join-overlay', false);
  await page.keyboard.press('Enter');
  assert.equal(await hidden(page, 'join-overlay'), true);
  assert.equal(await focused(), 'play');
});

test('website buttons open the website address followed by their path, Discord only with an invite', async () => {
  await env.control('POST', '/reset');
  const page = await env.open({ token: 'admin', answers: { open_link: { error: 'link not allowed' } } });
  await waitText(page, 'top-state', 'Online');
  await page.evaluate(() => document.querySelectorAll('[data-path]').forEach((b) => b.click()));
  await page.click('#discord');
  const urls = (await hostCalls(page, 'open_link')).map((c) => c.args.url);
  const site = env.devsite.origin;
  assert.deepEqual(urls, [
    `${site}/updates`,
    `${site}/rules`,
    `${site}/`,
    `${site}/admin`,
    'https://discord.gg/zorvhold',
  ]);

  await env.control('POST', '/state/status', { discordInvite: null });
  await page.click('#refresh');
  await waitHidden(page, 'discord', true);
  await page.evaluate(() => document.getElementById('discord').click());
  assert.equal((await hostCalls(page, 'open_link')).length, 5);
  assert.deepEqual(page.errors, []);
});

test('a storage that refuses every access leaves the page usable for the session', async () => {
  await env.control('POST', '/reset');
  const page = await env.open({ storageFails: true });
  await waitText(page, 'top-state', 'Online');
  await nav(page, 'shop');
  assert.deepEqual(await shownView(page), ['shop']);
  await page.click('#notify-toggle');
  await waitText(page, 'notify-toggle-text', 'Notifications: off');

  const { code } = await env.control('POST', '/code');
  await emit(page, 'login-result', { code, error: null });
  await waitHidden(page, 'who', false);
  await waitText(page, 'hero-name', 'Temuujin_MN');
  await page.click('#logout');
  await waitHidden(page, 'login', false);
  assert.deepEqual(page.errors, []);
});

test('visual rules: narrow arrangement, hidden always wins, reduced motion stops animations', async () => {
  const layout = (page) =>
    page.evaluate(() => {
      const columns = (sel) => getComputedStyle(document.querySelector(sel)).gridTemplateColumns.split(' ').length;
      return { stats: columns('.stats'), panels: columns('.home-panels') };
    });
  const wide = await env.open({ width: 1100, height: 700 });
  assert.deepEqual(await layout(wide), { stats: 5, panels: 2 });
  const narrow = await env.open({ width: 900, height: 600 });
  assert.deepEqual(await layout(narrow), { stats: 3, panels: 1 });

  const style = (page, sel, prop) =>
    page.evaluate(([s, p]) => getComputedStyle(document.querySelector(s))[p], [sel, prop]);
  assert.equal(await style(wide, '#update-now', 'display'), 'none');
  assert.equal(await style(wide, '.progress-slider', 'animationName'), 'slide');
  assert.equal(await style(wide, 'body', 'userSelect'), 'none');

  const still = await env.open({ reducedMotion: 'reduce' });
  for (const sel of ['.progress-slider', '#update-now', '.marker']) {
    assert.equal(await style(still, sel, 'animationName'), 'none', sel);
  }
});
