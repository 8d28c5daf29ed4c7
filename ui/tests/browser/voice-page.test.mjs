// The voice view: joining and leaving, talk modes with push-to-talk, the near list.
import { test, after, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import {
  askedDuring,
  startEnvironment,
  poll,
  text,
  disabled,
  hidden,
  classes,
  waitText,
  waitHidden,
  emit,
  stored,
  nav,
  joinVoice,
  voiceCalls,
  voicePlan,
  pttKeys,
  LIVEKIT,
} from './harness.mjs';

const env = await startEnvironment({ voiceDouble: true });
after(() => env.close());
afterEach(() => env.closePages());

async function openVoice({ mode, open = true } = {}) {
  await env.control('POST', '/reset');
  if (open) await env.control('POST', '/state/voice', { livekit: LIVEKIT });
  const storage = mode === undefined ? {} : { 'zorv.ptt': String(mode) };
  return env.open({ token: true, storage });
}

const state = (page) =>
  page.evaluate(() => ({
    text: document.getElementById('voice-state').textContent,
    cls: document.getElementById('voice-state').className,
    tile: document.getElementById('st-voice').textContent,
    sub: document.getElementById('st-voice-sub').textContent,
  }));
const talking = async (page) => (await voiceCalls(page)).filter(([op]) => op === 'setTalking').map(([, on]) => on);
const nearLoads = async () => (await env.apiLog()).filter((r) => r.route === 'GET /voice/near').length;

test('joining with a key: the host watches it, the microphone is muted until the key is held', async () => {
  const page = await openVoice();
  await joinVoice(page);
  const [connect] = await voiceCalls(page);
  assert.equal(connect[0], 'connect');
  assert.equal(connect[1], LIVEKIT.url);
  assert.match(connect[2], /^[\w-]+\.[\w-]+\.[\w-]+$/);
  assert.deepEqual(await pttKeys(page), [5]);
  assert.deepEqual(await talking(page), [false]);

  await waitText(page, 'voice-state', 'Connected · hold your key to talk');
  assert.deepEqual(await state(page), {
    text: 'Connected · hold your key to talk',
    cls: 'voice-state on',
    tile: 'Connected',
    sub: 'Connected · hold your key to talk',
  });
  const near = (await voiceCalls(page)).find(([op]) => op === 'setNear')[1];
  assert.deepEqual(
    near.map((n) => n.id),
    ['76561198112233445', '76561198365870124'],
  );

  await emit(page, 'ptt', true);
  await waitText(page, 'voice-state', 'Talking');
  assert.deepEqual(await classes(page, 'voice-state'), ['voice-state', 'talking']);
  await emit(page, 'ptt', false);
  await waitText(page, 'voice-state', 'Connected · hold your key to talk');
  assert.deepEqual(await talking(page), [false, true, false]);
});

test('joining with open microphone tells the host no key and leaves the microphone on', async () => {
  const page = await openVoice({ mode: 0 });
  assert.equal(await page.inputValue('#ptt-key'), '0');
  await joinVoice(page);
  await waitText(page, 'voice-state', 'Connected · open mic');
  assert.deepEqual(await pttKeys(page), [0]);
  assert.deepEqual(await talking(page), [true]);
  await emit(page, 'ptt', true);
  await waitText(page, 'voice-state', 'Connected · open mic');
  assert.deepEqual(await talking(page), [true]);
});

test('changing the talk mode outside voice only stores it; in voice it switches at once', async () => {
  const page = await openVoice();
  await nav(page, 'voice');
  await page.selectOption('#ptt-key', '86');
  assert.equal(await stored(page, 'zorv.ptt'), '86');
  assert.deepEqual(await pttKeys(page), []);

  await joinVoice(page);
  assert.deepEqual(await pttKeys(page), [86]);
  await page.selectOption('#ptt-key', '0');
  await waitText(page, 'voice-state', 'Connected · open mic');
  await page.selectOption('#ptt-key', '20');
  await waitText(page, 'voice-state', 'Connected · hold your key to talk');
  assert.deepEqual(await pttKeys(page), [86, 0, 20]);
  assert.deepEqual(await talking(page), [false, true, false]);
  assert.equal(await stored(page, 'zorv.ptt'), '20');
});

test('a game run as administrator: the voice view says push-to-talk cannot hear it while the host reports so', async () => {
  const BLOCKED =
    'Push-to-talk cannot hear keys while the game runs as administrator. Start the game normally, or use open mic.';
  const page = await openVoice({ mode: 86 });
  await nav(page, 'voice');
  // Out of voice nothing listens for the key, so there is nothing to say.
  await emit(page, 'ptt-blocked', true);
  assert.equal(await hidden(page, 'ptt-blocked'), true);

  await joinVoice(page);
  await waitHidden(page, 'ptt-blocked', false);
  assert.equal(await text(page, 'ptt-blocked'), BLOCKED);
  await emit(page, 'ptt-blocked', false);
  await waitHidden(page, 'ptt-blocked');
  await emit(page, 'ptt-blocked', true);
  await waitHidden(page, 'ptt-blocked', false);

  // Open mic needs no key; a key mode brings the text back while the host still says so.
  await page.selectOption('#ptt-key', '0');
  await waitHidden(page, 'ptt-blocked');
  await page.selectOption('#ptt-key', '164');
  await waitHidden(page, 'ptt-blocked', false);

  await page.click('#voice-toggle');
  await waitHidden(page, 'ptt-blocked');
});

test('a join that fails says why and leaves the button ready', async () => {
  const cases = [
    { name: 'voice not open (503)', open: false, text: 'Voice opens soon', clients: 0 },
    {
      name: 'microphone refused',
      plan: { connect: 'fail' },
      text: 'Could not connect (check your microphone)',
      clients: 1,
    },
    {
      name: 'token request fails',
      fault: { route: 'POST /voice/token', kind: 'down' },
      text: 'Could not connect (check your microphone)',
      clients: 0,
    },
  ];
  for (const c of cases) {
    const page = await openVoice({ open: c.open !== false });
    if (c.fault) await env.control('POST', '/fault', c.fault);
    await nav(page, 'voice');
    if (c.plan) await voicePlan(page, c.plan);
    await page.click('#voice-toggle');
    await waitText(page, 'voice-state', c.text);
    assert.equal(await text(page, 'voice-toggle'), 'Join Voice', c.name);
    assert.equal(await disabled(page, 'voice-toggle'), false, c.name);
    assert.deepEqual(
      await state(page),
      { text: c.text, cls: 'voice-state', tile: 'Off', sub: 'Proximity chat' },
      c.name,
    );
    assert.equal(await page.evaluate(() => window.__voice?.clients.length ?? 0), c.clients, c.name);
    assert.deepEqual(await pttKeys(page), [], c.name);
    await env.closePages();
  }
});

test('the near list is asked every 1000 ms; out of the game the voices are let go', async () => {
  const page = await openVoice();
  await joinVoice(page);
  await poll(async () => (await nearLoads()) === 1);
  await page.clock.runFor(1000);
  await poll(async () => (await nearLoads()) === 2);

  await env.control('POST', '/state/voice', { inGame: false });
  await page.clock.runFor(1000);
  await waitText(page, 'voice-state', 'Works once you join with a dinosaur');
  assert.deepEqual(await classes(page, 'voice-state'), ['voice-state', 'on']);
  assert.deepEqual((await voiceCalls(page)).at(-1), ['setNear', []]);

  // A failed request changes nothing.
  await env.control('POST', '/fault', { route: 'GET /voice/near', kind: 'status', status: 500 });
  const before = (await voiceCalls(page)).length;
  await page.clock.runFor(1000);
  await poll(async () => (await nearLoads()) >= 4);
  assert.equal((await voiceCalls(page)).length, before);
  assert.equal(await text(page, 'voice-state'), 'Works once you join with a dinosaur');
});

test('leaving voice always tells the host to stop watching the key, however the call ends', async () => {
  const cases = [
    { name: 'Leave Voice', end: (page) => page.click('#voice-toggle'), disconnects: 1 },
    {
      name: 'Leave Voice, disconnect fails',
      plan: { disconnect: 'fail' },
      end: (page) => page.click('#voice-toggle'),
      disconnects: 1,
    },
    { name: 'the room drops', end: (page) => page.evaluate(() => window.__voice.clients[0].drop()), disconnects: 0 },
    {
      name: 'the website rejects the token',
      end: async (page) => {
        await env.control('POST', '/fault', { route: 'GET /voice/near', kind: 'status', status: 401 });
        await page.clock.runFor(1000);
      },
      disconnects: 1,
      signedOut: true,
    },
  ];
  for (const c of cases) {
    const page = await openVoice({ mode: 86 });
    await joinVoice(page);
    if (c.plan) await voicePlan(page, c.plan);
    await c.end(page);
    await waitText(page, 'voice-toggle', 'Join Voice');
    await poll(async () => (await pttKeys(page)).at(-1) === 0);
    assert.deepEqual(await pttKeys(page), [86, 0], c.name);
    assert.equal((await voiceCalls(page)).filter(([op]) => op === 'disconnect').length, c.disconnects, c.name);
    assert.deepEqual(
      await state(page),
      { text: 'Off', cls: 'voice-state', tile: 'Off', sub: 'Proximity chat' },
      c.name,
    );
    if (c.signedOut) assert.equal(await stored(page, 'zorv.token'), null);

    // No near-list request follows once voice has ended.
    await env.control('DELETE', '/fault');
    const asked = await askedDuring(page, () => page.clock.runFor(30000));
    assert.ok(asked.includes('GET /status'), c.name);
    assert.ok(!asked.includes('GET /voice/near'), c.name);

    // A key event after leaving only draws the state again.
    await emit(page, 'ptt', true);
    assert.equal(await text(page, 'voice-state'), 'Off');
    await env.closePages();
  }
});

test('signing out while in voice ends the call', async () => {
  const page = await openVoice();
  await joinVoice(page);
  await page.click('#logout');
  await waitText(page, 'voice-toggle', 'Join Voice');
  assert.ok((await voiceCalls(page)).some(([op]) => op === 'disconnect'));
  assert.equal((await pttKeys(page)).at(-1), 0);
  assert.equal(await stored(page, 'zorv.token'), null);
  assert.equal(await text(page, 'st-voice'), 'Off');
});

test('a web view without real-time media or microphone capture says voice is not available and cannot join', async () => {
  const cases = [
    { name: 'everything there', init: [], text: 'Off', joinable: true },
    // Without the old prefixed name too, from which the kit's browser shim would restore it.
    {
      name: 'no RTCPeerConnection',
      init: [() => delete window.RTCPeerConnection && delete window.webkitRTCPeerConnection],
      text: 'Voice chat is not available on this system.',
      joinable: false,
    },
    {
      name: 'no getUserMedia',
      init: [() => delete MediaDevices.prototype.getUserMedia],
      text: 'Voice chat is not available on this system.',
      joinable: false,
    },
  ];
  for (const c of cases) {
    await env.control('POST', '/reset');
    await env.control('POST', '/state/voice', { livekit: LIVEKIT });
    const page = await env.open({ token: true, init: c.init });
    await nav(page, 'voice');
    assert.deepEqual(
      await state(page),
      { text: c.text, cls: 'voice-state', tile: 'Off', sub: 'Proximity chat' },
      c.name,
    );
    assert.equal(await text(page, 'voice-toggle'), 'Join Voice', c.name);
    assert.equal(await disabled(page, 'voice-toggle'), !c.joinable, c.name);
    // The talk mode can still be chosen; it is only stored.
    await page.selectOption('#ptt-key', '86');
    assert.equal(await stored(page, 'zorv.ptt'), '86', c.name);
    await emit(page, 'ptt', true);
    assert.equal(await text(page, 'voice-state'), c.text, c.name);
    if (c.joinable) {
      await page.click('#voice-toggle');
      await waitText(page, 'voice-toggle', 'Leave Voice');
    } else {
      await page.click('#voice-toggle', { force: true });
      const asked = await askedDuring(page, () => page.clock.runFor(2000));
      assert.ok(!asked.includes('POST /voice/token'), c.name);
      assert.equal(await page.evaluate(() => window.__voice?.clients.length ?? 0), 0, c.name);
      assert.deepEqual(await pttKeys(page), [], c.name);
    }
    await env.closePages();
  }
});

test('a microphone the system refuses says where to allow it; another failure keeps the usual text', async () => {
  const WINDOWS =
    'Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/131.0.0.0 Safari/537.36 Edg/131.0.0.0';
  const LINUX = 'Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/18.0 Safari/605.1.15';
  const cases = [
    {
      name: 'refused on Windows',
      error: 'NotAllowedError',
      agent: WINDOWS,
      text: 'Windows blocked the microphone. Allow it in Settings > Privacy & security > Microphone, then join again.',
    },
    {
      name: 'refused elsewhere',
      error: 'NotAllowedError',
      agent: LINUX,
      text: "The system blocked the microphone. Allow it in your system's privacy settings, then join again.",
    },
    {
      name: 'in use by another program',
      error: 'NotReadableError',
      agent: WINDOWS,
      text: 'Could not connect (check your microphone)',
    },
    { name: 'no microphone', error: 'NotFoundError', agent: LINUX, text: 'Could not connect (check your microphone)' },
  ];
  for (const c of cases) {
    await env.control('POST', '/reset');
    await env.control('POST', '/state/voice', { livekit: LIVEKIT });
    const agent = `Object.defineProperty(Navigator.prototype, 'userAgent', { get: () => ${JSON.stringify(c.agent)} });`;
    const page = await env.open({ token: true, init: [agent] });
    await nav(page, 'voice');
    await page.evaluate((name) => {
      navigator.mediaDevices.getUserMedia = async () => {
        throw new DOMException('the system said no', name);
      };
    }, c.error);
    await voicePlan(page, { connect: 'microphone' });
    await page.click('#voice-toggle');
    await waitText(page, 'voice-state', c.text);
    assert.equal(await text(page, 'voice-toggle'), 'Join Voice', c.name);
    assert.equal(await disabled(page, 'voice-toggle'), false, c.name);
    assert.deepEqual(await pttKeys(page), [], c.name);
    await env.closePages();
  }
});
