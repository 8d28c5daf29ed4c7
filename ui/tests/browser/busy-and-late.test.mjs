// A player in a hurry: a control that started something stays disabled until it ends, an answer
// that arrives after sign-out or after leaving changes nothing, and a sign-out leaves nothing
// personal on screen or running. Held answers make every race happen in the same order.
import { test, after, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import {
  startEnvironment,
  poll,
  until,
  text,
  hidden,
  disabled,
  waitText,
  waitHidden,
  hostCalls,
  setAnswer,
  release,
  askedDuring,
  holdAnswer,
  afterAnswer,
  nav,
  joinVoice,
  voiceCalls,
  voicePlan,
  pttKeys,
  finishVoice,
  LIVEKIT,
} from './harness.mjs';

const env = await startEnvironment({ voiceDouble: true });
after(() => env.close());
afterEach(() => env.closePages());

// Requests of one route ("POST /daily") that the page has sent since it opened.
const sent = (page, route) => page.evaluate((r) => window.__asked.filter((a) => a.split('?')[0] === r).length, route);
const voiceOps = async (page, op) => (await voiceCalls(page)).filter(([name]) => name === op).length;

async function openPage({ token = true, view, voice = false, answers } = {}) {
  await env.control('POST', '/reset');
  if (voice) await env.control('POST', '/state/voice', { livekit: LIVEKIT });
  const page = await env.open({ token, answers, storage: view ? { 'zorv.view': view } : {} });
  if (token) await waitText(page, 'user-name', 'Temuujin_MN');
  return page;
}

// The page's timers were all started at the same paused instant; this moves the clock to just
// before the timer of `period` fires, and `fireTimer` on past it, without reaching the 8000 ms
// time-out of a request sent in between.
const justBeforeTimer = (page, period) => page.clock.runFor(period - 1000);
const fireTimer = (page) => page.clock.runFor(2000);

async function signOut(page) {
  await page.$eval('#logout', (button) => button.click());
  await waitHidden(page, 'login', false);
}

const held = (route) => (page) => holdAnswer(page, route);

// Each row: the control pressed, how its work is held, how many of its requests went out, an
// optional redraw that would give the control a new state while the work is out, and what the
// page shows once the work has ended.
const DOUBLE_PRESSES = [
  {
    name: 'Sign Out while the website answers',
    control: '#logout',
    hold: held('POST /logout'),
    count: (page) => sent(page, 'POST /logout'),
    ended: (page) => waitHidden(page, 'login', false),
    liveAfter: true,
  },
  {
    name: 'Claim Reward while the card timer redraws the daily view',
    open: { view: 'daily' },
    control: '#daily',
    // The website has not counted the claim yet when the card is drawn again.
    hold: (page) => holdAnswer(page, 'POST /daily', { reach: 'request' }),
    count: (page) => sent(page, 'POST /daily'),
    timer: { period: 120000, route: 'GET /me' },
    ended: (page) => waitText(page, 'daily', 'Claimed Today'),
    liveAfter: false,
  },
  {
    name: 'Buy while the card timer redraws the shop',
    open: { view: 'shop' },
    control: '#shop .card:first-child button',
    // The purchase ends with the card reload that draws the new balance.
    hold: async (page) => {
      const purchase = await holdAnswer(page, 'POST /shop');
      return { release: () => afterAnswer(page, 'GET /me', purchase.release) };
    },
    count: (page) => sent(page, 'POST /shop'),
    timer: { period: 120000, route: 'GET /me' },
    ended: (page) => waitText(page, 'shop-note', 'Purchased.'),
    liveAfter: true,
  },
  {
    name: 'a package while the card timer redraws the packages',
    open: { view: 'shop' },
    control: '#vip-list .card:last-child button',
    busy: '#vip-list button',
    hold: held('POST /vip/buy'),
    count: (page) => sent(page, 'POST /vip/buy'),
    timer: { period: 120000, route: 'GET /me' },
    ended: (page) => waitHidden(page, 'pay-box', false),
    liveAfter: true,
  },
  {
    name: 'a player action while the list timer rebuilds the list',
    open: { token: 'admin', view: 'admin' },
    control: '#ad-players li:nth-child(2) button:nth-of-type(2)',
    hold: held('POST /admin'),
    count: (page) => sent(page, 'POST /admin'),
    timer: { period: 15000, route: 'GET /admin' },
    ended: (page) => waitText(page, 'admin-note', 'Done.'),
    liveAfter: true,
  },
  {
    name: 'Announce while the website answers',
    open: { token: 'admin', view: 'admin' },
    before: (page) => page.fill('#ad-announce', 'Restart at 20:00'),
    control: '#ad-announce-btn',
    hold: held('POST /admin'),
    count: (page) => sent(page, 'POST /admin'),
    ended: (page) => waitText(page, 'admin-note', 'Done.'),
    liveAfter: true,
  },
  {
    name: 'Check Updates while the check runs',
    control: '#check-updates',
    hold: async (page) => {
      await setAnswer(page, 'check_update', { wait: true });
      return { release: () => release(page, 'check_update', null) };
    },
    // The first check is the one of the start.
    count: async (page) => (await hostCalls(page, 'check_update')).length - 1,
    ended: (page) => waitText(page, 'update-bar', 'You have the latest version.'),
    liveAfter: true,
  },
  {
    name: 'Leave Voice while the room closes',
    open: { voice: true, view: 'voice' },
    before: joinVoice,
    control: '#voice-toggle',
    hold: async (page) => {
      await voicePlan(page, { disconnect: 'wait' });
      return { release: () => finishVoice(page, 'disconnect') };
    },
    // Leaving disconnects once; a press that joined again would connect a second time.
    count: async (page) => (await voiceOps(page, 'disconnect')) + (await voiceOps(page, 'connect')) - 1,
    ended: (page) => waitText(page, 'voice-toggle', 'Join Voice'),
    liveAfter: true,
  },
];

test('a control that started something stays disabled until it ends: a second press does nothing', async (t) => {
  for (const c of DOUBLE_PRESSES) {
    await t.test(c.name, async () => {
      const page = await openPage(c.open);
      await c.before?.(page);
      if (c.timer) await justBeforeTimer(page, c.timer.period);
      const work = await c.hold(page);
      await page.click(c.control);
      await poll(async () => (await c.count(page)) === 1, { what: 'its work to start' });
      if (c.timer) await afterAnswer(page, c.timer.route, () => fireTimer(page));

      const busy = await page.$$eval(c.busy ?? c.control, (controls) => controls.map((b) => b.disabled));
      assert.ok(busy.length > 0 && busy.every(Boolean), `disabled while out (${busy})`);
      await page.$eval(c.control, (button) => button.click());
      assert.equal(await c.count(page), 1);

      await work.release();
      await c.ended(page);
      assert.equal(await c.count(page), 1);
      assert.equal(await page.$eval(c.busy ?? c.control, (b) => !b.disabled), c.liveAfter, 'live again');
      assert.deepEqual(page.errors, []);
      await env.closePages();
    });
  }
});

// Each row: what the player started, whose answer is then held until after the sign-out, and
// what the page must still show once the late answer has arrived.
const AFTER_SIGN_OUT = [
  {
    name: 'a voice token',
    open: { voice: true, view: 'voice' },
    hold: held('POST /voice/token'),
    start: (page) => page.click('#voice-toggle'),
    check: async (page) => {
      assert.equal(await voiceOps(page, 'connect'), 0);
      assert.deepEqual(await pttKeys(page), [0]);
      assert.equal(await text(page, 'st-voice'), 'Off');
      assert.equal(await text(page, 'voice-toggle'), 'Join Voice');
    },
  },
  {
    name: 'a room that finishes connecting',
    open: { voice: true, view: 'voice' },
    hold: async (page) => {
      await voicePlan(page, { connect: 'wait' });
      return { release: () => finishVoice(page, 'connect') };
    },
    start: async (page) => {
      await page.click('#voice-toggle');
      await poll(async () => (await voiceOps(page, 'connect')) === 1);
    },
    check: async (page) => {
      // Sign-out disconnected the client; the join told the host no key and unmuted nothing.
      assert.equal(await voiceOps(page, 'disconnect'), 1);
      assert.equal(await voiceOps(page, 'setTalking'), 0);
      assert.deepEqual(await pttKeys(page), [0]);
      assert.equal(await text(page, 'voice-toggle'), 'Join Voice');
      const asked = await askedDuring(page, () => page.clock.runFor(3000));
      assert.ok(!asked.includes('GET /voice/near'));
    },
  },
  {
    name: 'a player card',
    hold: held('GET /me'),
    start: (page) => page.click('#refresh'),
    check: async (page) => {
      assert.equal(await text(page, 'hero-name'), 'Survivor');
      assert.equal(await hidden(page, 'who'), true);
      assert.equal(await text(page, 'user-name'), '');
    },
  },
  {
    name: 'a map with the player on it',
    open: { view: 'map' },
    hold: held('GET /map'),
    start: (page) => page.clock.runFor(5000),
    check: async (page) => {
      assert.equal(await hidden(page, 'map-box'), true);
      assert.equal(await hidden(page, 'marker'), true);
      assert.equal(
        await text(page, 'map-status'),
        'Sign in with Steam to see your own position. Other players are never shown.',
      );
    },
  },
  {
    name: 'an invoice',
    open: { view: 'shop' },
    hold: held('POST /vip/buy'),
    start: (page) => page.click('#vip-list .card:first-child button'),
    check: async (page) => {
      assert.equal(await hidden(page, 'pay-box'), true);
      const asked = await askedDuring(page, () => page.clock.runFor(6000));
      assert.ok(!asked.some((route) => route.startsWith('GET /vip/payment')), asked.join());
    },
  },
  {
    name: 'a daily claim',
    open: { view: 'daily' },
    hold: held('POST /daily'),
    start: (page) => page.click('#daily'),
    check: async (page) => assert.equal(await hidden(page, 'daily-note'), true),
  },
  {
    name: 'a shop purchase',
    open: { view: 'shop' },
    hold: held('POST /shop'),
    start: (page) => page.click('#shop .card:first-child button'),
    check: async (page) => assert.equal(await hidden(page, 'shop-note'), true),
  },
  {
    name: 'a storage action',
    open: { view: 'storage' },
    hold: held('POST /dino'),
    start: (page) => page.click('#dino-store'),
    check: async (page) => {
      assert.equal(await hidden(page, 'dino-note'), true);
      assert.equal(await text(page, 'dino-list'), '');
    },
  },
  {
    name: 'an admin list',
    open: { token: 'admin', view: 'admin' },
    hold: held('GET /admin'),
    start: (page) => page.click('#admin-refresh'),
    check: async (page) => assert.equal((await text(page, 'ad-players')).trim(), 'Loading'),
  },
  {
    name: 'an admin action',
    open: { token: 'admin', view: 'admin' },
    hold: held('POST /admin'),
    start: (page) => page.click('[data-act="save"]'),
    check: async (page) => assert.equal(await hidden(page, 'admin-note'), true),
  },
];

test('an answer that arrives after sign-out changes nothing', async (t) => {
  for (const c of AFTER_SIGN_OUT) {
    await t.test(c.name, async () => {
      const page = await openPage(c.open);
      const answer = await c.hold(page);
      await c.start(page);
      await answer.asked;
      await signOut(page);
      await answer.release();
      await c.check(page);
      assert.equal(await hidden(page, 'login'), false);
      assert.deepEqual(page.errors, []);
      await env.closePages();
    });
  }
});

test('a card asked for before the daily claim and answered after its reload does not bring the claim back', async () => {
  const page = await openPage({ view: 'daily' });
  const older = await holdAnswer(page, 'GET /me');
  await page.$eval('#refresh', (button) => button.click());
  await older.asked;
  await page.click('#daily');
  await waitText(page, 'daily', 'Claimed Today');
  await older.release();
  assert.equal(await text(page, 'daily'), 'Claimed Today');
  assert.equal(await disabled(page, 'daily'), true);
  assert.equal(await text(page, 'dl-status'), 'Claimed today');
});

test('a join that fails after connecting leaves the room and tells the host to stop watching the key', async () => {
  const page = await openPage({ voice: true, view: 'voice' });
  await voicePlan(page, { setTalking: 'fail' });
  await page.click('#voice-toggle');
  await waitText(page, 'voice-state', 'Could not connect (check your microphone)');
  assert.equal(await voiceOps(page, 'disconnect'), 1);
  assert.deepEqual(await pttKeys(page), [5, 0]);
  assert.equal(await text(page, 'voice-toggle'), 'Join Voice');
  assert.equal(await disabled(page, 'voice-toggle'), false);
  assert.equal(await text(page, 'st-voice'), 'Off');

  // The next press joins afresh.
  await voicePlan(page, { setTalking: null });
  await page.click('#voice-toggle');
  await waitText(page, 'voice-toggle', 'Leave Voice');
  assert.equal(await voiceOps(page, 'connect'), 2);
});

test('an update install that starts while voice is joining waits for the join to be left', async () => {
  const page = await openPage({ voice: true, view: 'voice' });
  const token = await holdAnswer(page, 'POST /voice/token');
  await page.click('#voice-toggle');
  await token.asked;
  await setAnswer(page, 'check_update', { value: { version: '0.5.0', notes: '' } });
  await page.$eval('#check-updates', (button) => button.click());
  // Joining counts as being in voice: the update waits instead of cutting the join.
  await waitText(page, 'update-now-text', 'Update to 0.5.0');
  assert.deepEqual(await hostCalls(page, 'install_update'), []);
  await token.release();
  await waitText(page, 'voice-toggle', 'Leave Voice');
});

test('a second "latest version" answer stays up for its own 4000 ms', async () => {
  const page = await openPage({ token: false });
  await page.click('#check-updates');
  await waitText(page, 'update-bar', 'You have the latest version.');
  await page.clock.runFor(3000);
  await page.click('#check-updates');
  await poll(async () => (await hostCalls(page, 'check_update')).length === 3);
  // The first message's timer ends here; the second message is not its own.
  await page.clock.runFor(1000);
  assert.equal(await hidden(page, 'update-bar'), false);
  await page.clock.runFor(2900);
  assert.equal(await hidden(page, 'update-bar'), false);
  await page.clock.runFor(100);
  await waitHidden(page, 'update-bar', true);
});

// What a signed-out page shows in every place that a player's data can fill.
const personalLook = (page) =>
  page.evaluate(() => {
    const look = {};
    for (const node of document.querySelectorAll('[data-personal]')) {
      const { textContent: text, hidden, className } = node;
      look[node.id] = { text, hidden, className, src: node.getAttribute('src'), value: node.value ?? null };
    }
    const canvas = document.getElementById('map-canvas');
    const { width, height } = canvas;
    look.drawn =
      width > 0 &&
      height > 0 &&
      canvas
        .getContext('2d')
        .getImageData(0, 0, width, height)
        .data.some((v) => v !== 0);
    look.mapBox = document.getElementById('map-box').hidden;
    look.payBox = document.getElementById('pay-box').hidden;
    return look;
  });

test('after Sign Out nothing personal stays on screen and nothing of the player keeps running', async () => {
  const fresh = await personalLook(await openPage({ token: false, view: 'map' }));
  await env.closePages();

  await env.control('POST', '/reset');
  await env.control('POST', '/state/map', { picture: false });
  const page = await env.open({ token: 'admin', storage: { 'zorv.view': 'map' } });
  await waitText(page, 'map-status', /gold dot/);
  assert.equal((await personalLook(page)).drawn, true);
  for (const view of ['daily', 'storage', 'admin']) await nav(page, view);
  await until(page, () => document.querySelector('#ad-players li .ap-name'));
  await page.fill('#ad-announce', 'Half typed');
  await waitText(page, 'dino-live-title', 'Allosaurus');
  await nav(page, 'shop');
  await page.click('#vip-list .card:first-child button');
  await waitHidden(page, 'pay-box', false);
  await nav(page, 'map');
  await waitText(page, 'map-status', /gold dot/);

  await signOut(page);
  assert.deepEqual(await personalLook(page), fresh);

  const asked = await askedDuring(page, () => page.clock.runFor(30000));
  assert.deepEqual(
    asked.filter((route) => !['GET /status', 'GET /updates'].includes(route)),
    [],
  );
  assert.deepEqual(page.errors, []);
});
