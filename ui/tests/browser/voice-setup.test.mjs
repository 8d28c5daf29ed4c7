// The voice view's set-up as players use it: choosing the microphone and the output, the voice
// volume, the microphone test and the level meter. The page's own voice module runs against the
// stand-in kit; the system's devices are Chromium's fake ones, whose microphones the media double
// replaces with steady sines (a 0.5 sine shows at about 0.85 on the meter).
/* global kitDouble, mediaDouble, mixMeter -- the page's globals, used in page.evaluate */
import { test, after, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { fileURLToPath } from 'node:url';
import { MEDIA_FLAGS } from './chromium.mjs';
import {
  startEnvironment,
  poll,
  text,
  hidden,
  disabled,
  waitText,
  emit,
  stored,
  nav,
  joinVoice,
  LIVEKIT,
} from './harness.mjs';

const MEDIA_DOUBLE = { path: fileURLToPath(new URL('./fixtures/voice/media-double.js', import.meta.url)) };
const MIC_PROCESSING = { echoCancellation: true, noiseSuppression: true, autoGainControl: true };
const MISSING = {
  mic: 'The chosen microphone is not connected: the system default is used.',
  output: 'The chosen output is not connected: the system default is used.',
};
// Neighbours of the development website's near list.
const NEIGHBOURS = ['76561198112233445', '76561198365870124'];

const env = await startEnvironment({ kitDouble: true, browserFlags: MEDIA_FLAGS });
after(() => env.close());
afterEach(() => env.closePages());

async function openVoiceView({ storage = {}, init = [] } = {}) {
  await env.control('POST', '/reset');
  await env.control('POST', '/state/voice', { livekit: LIVEKIT });
  const page = await env.open({ token: true, storage, init: [MEDIA_DOUBLE, ...init] });
  await nav(page, 'voice');
  await poll(async () => (await choices(page, 'voice-mic')).length > 1, { what: 'the microphones' });
  return page;
}

// The texts of a choice's entries, in order.
const choices = (page, id) =>
  page.evaluate((i) => [...document.getElementById(i).options].map((o) => o.textContent), id);
const chosen = (page, id) => page.evaluate((i) => document.getElementById(i).selectedOptions[0]?.textContent, id);

// The system's device ids by label; they differ from browser to browser profile.
const deviceIds = (page) =>
  page.evaluate(async () =>
    Object.fromEntries((await navigator.mediaDevices.enumerateDevices()).map((d) => [d.label, d.deviceId])),
  );

async function choose(page, id, label) {
  const value = await page.evaluate(
    ([i, l]) => [...document.getElementById(i).options].find((o) => o.textContent === l)?.value,
    [id, label],
  );
  await page.selectOption(`#${id}`, value);
}

// Moves the page's clock by one meter tick at a time, with real time for the audio between,
// until `check` holds for the meter's value.
async function meterUntil(page, check, what) {
  return poll(
    async () => {
      await page.clock.runFor(150);
      const value = await page.evaluate(() => document.getElementById('mic-level').value);
      return check(value) ? { value } : null;
    },
    { what },
  );
}

// The meter over a second of ticks, once the audio has had time to arrive.
async function meterOverTime(page) {
  await new Promise((resolve) => setTimeout(resolve, 300));
  const seen = [];
  for (let i = 0; i < 6; i++) {
    await page.clock.runFor(150);
    await new Promise((resolve) => setTimeout(resolve, 50));
    seen.push(await page.evaluate(() => document.getElementById('mic-level').value));
  }
  return seen;
}

// Settings for the stand-in kit, which the page loads with its first join.
const setKit = (page, settings) => page.evaluate((s) => (window.kitDoublePreset = s), settings);
const publishedMic = (page) =>
  page.evaluate(() => {
    const track = kitDouble.room.localParticipant.getTrackPublication('microphone').track;
    return { device: mediaDouble.deviceOf.get(track.mediaStreamTrack), restarts: track.restarts, muted: track.isMuted };
  });

test('the choices list the system\'s devices after "System default", and each choice is remembered', async () => {
  const page = await openVoiceView();
  assert.deepEqual(await choices(page, 'voice-mic'), ['System default', 'Fake Audio Input 1', 'Fake Audio Input 2']);
  assert.deepEqual(await choices(page, 'voice-output'), [
    'System default',
    'Fake Audio Output 1',
    'Fake Audio Output 2',
  ]);
  assert.equal(await hidden(page, 'voice-output-field'), false);
  assert.equal(await chosen(page, 'voice-mic'), 'System default');

  const ids = await deviceIds(page);
  await choose(page, 'voice-mic', 'Fake Audio Input 2');
  await choose(page, 'voice-output', 'Fake Audio Output 1');
  assert.equal(await stored(page, 'zorv.mic'), ids['Fake Audio Input 2']);
  assert.equal(await stored(page, 'zorv.output'), ids['Fake Audio Output 1']);

  await page.reload();
  await nav(page, 'voice');
  await poll(async () => (await chosen(page, 'voice-mic')) === 'Fake Audio Input 2', {
    what: 'the remembered microphone',
  });
  assert.equal(await chosen(page, 'voice-output'), 'Fake Audio Output 1');
  assert.equal(await hidden(page, 'voice-mic-note'), true);

  await choose(page, 'voice-mic', 'System default');
  assert.equal(await stored(page, 'zorv.mic'), null);
});

test('before the microphone is allowed the system names no device: the stored choice is used, and named once allowed', async () => {
  const page = await openVoiceView();
  const ids = await deviceIds(page);
  await choose(page, 'voice-mic', 'Fake Audio Input 2');
  await page.evaluate(() => sessionStorage.setItem('mediaDouble.unnamed', '1'));
  await page.reload();
  await nav(page, 'voice');
  // Drawn once the page has the list: in the same turn of its event loop.
  await poll(() => page.evaluate(() => mediaDouble.listed > 0), { what: 'the list' });
  assert.deepEqual(await choices(page, 'voice-mic'), ['System default']);
  assert.equal(await hidden(page, 'voice-mic-note'), true, 'a device the system hides is not missing');

  await page.click('#mic-test');
  await poll(async () => (await chosen(page, 'voice-mic')) === 'Fake Audio Input 2', { what: 'the named devices' });
  assert.deepEqual(await page.evaluate(() => mediaDouble.asked), [
    { ...MIC_PROCESSING, deviceId: ids['Fake Audio Input 2'] },
  ]);
  assert.deepEqual(await choices(page, 'voice-mic'), ['System default', 'Fake Audio Input 1', 'Fake Audio Input 2']);
  assert.equal(await hidden(page, 'voice-mic-note'), true);
});

test('a web view that cannot route sound offers no output choice', async () => {
  const page = await openVoiceView({ init: [() => delete AudioContext.prototype.setSinkId] });
  assert.equal(await hidden(page, 'voice-output-field'), true);
  assert.deepEqual(await choices(page, 'voice-mic'), ['System default', 'Fake Audio Input 1', 'Fake Audio Input 2']);
});

for (const c of [
  {
    kind: 'mic',
    select: 'voice-mic',
    note: 'voice-mic-note',
    label: 'Fake Audio Input 1',
    others: ['System default', 'Fake Audio Input 2'],
  },
  {
    kind: 'output',
    select: 'voice-output',
    note: 'voice-output-note',
    label: 'Fake Audio Output 1',
    others: ['System default', 'Fake Audio Output 2'],
  },
]) {
  test(`a chosen ${c.kind} that is unplugged falls back to the default and says so; plugged back, it is chosen again`, async () => {
    const page = await openVoiceView();
    const id = (await deviceIds(page))[c.label];
    await choose(page, c.select, c.label);

    await page.evaluate((i) => mediaDouble.unplug(i), id);
    await poll(async () => (await choices(page, c.select)).length === 2, { what: 'the list without the device' });
    assert.deepEqual(await choices(page, c.select), c.others);
    assert.equal(await chosen(page, c.select), 'System default');
    assert.equal(await text(page, c.note), MISSING[c.kind]);
    assert.equal(await hidden(page, c.note), false);
    assert.equal(await stored(page, `zorv.${c.kind}`), id, 'the choice itself is kept');

    await page.evaluate((i) => mediaDouble.plug(i), id);
    await poll(async () => (await chosen(page, c.select)) === c.label, { what: 'the device chosen again' });
    assert.equal(await hidden(page, c.note), true);
  });
}

test('a remembered device missing at start-up falls back at once', async () => {
  const page = await openVoiceView({ storage: { 'zorv.mic': 'a-microphone-long-gone' } });
  assert.equal(await chosen(page, 'voice-mic'), 'System default');
  assert.equal(await text(page, 'voice-mic-note'), MISSING.mic);
  await joinVoice(page);
  const asked = await page.evaluate(() => mediaDouble.asked.at(-1));
  assert.deepEqual(asked, MIC_PROCESSING, 'voice opens the default microphone');
});

test('in voice the microphone and the output switch live: the published track is replaced, nobody rejoins', async () => {
  const page = await openVoiceView();
  const ids = await deviceIds(page);
  await choose(page, 'voice-mic', 'Fake Audio Input 1');
  await choose(page, 'voice-output', 'Fake Audio Output 1');
  await joinVoice(page);
  await waitText(page, 'voice-state', 'Connected · hold your key to talk');
  const joined = await page.evaluate(() => kitDouble.room.localParticipant.microphoneCalls);
  assert.deepEqual(joined, [{ enabled: true, options: { ...MIC_PROCESSING, deviceId: ids['Fake Audio Input 1'] } }]);
  assert.deepEqual(await publishedMic(page), { device: ids['Fake Audio Input 1'], restarts: [], muted: true });
  const voiceSink = () =>
    page.evaluate(() => [...mediaDouble.speakers].find((n) => n.context.state === 'running')?.context.sinkId);
  assert.equal(await voiceSink(), ids['Fake Audio Output 1']);

  await choose(page, 'voice-mic', 'Fake Audio Input 2');
  await poll(async () => (await publishedMic(page)).device === ids['Fake Audio Input 2'], {
    what: 'the new microphone',
  });
  assert.deepEqual(await publishedMic(page), {
    device: ids['Fake Audio Input 2'],
    restarts: [{ ...MIC_PROCESSING, deviceId: ids['Fake Audio Input 2'] }],
    muted: true,
  });
  // Unplugging the chosen one goes back to the default, also live.
  await page.evaluate((i) => mediaDouble.unplug(i), ids['Fake Audio Input 2']);
  await poll(async () => (await publishedMic(page)).device === 'default', { what: 'the default microphone' });
  assert.deepEqual((await publishedMic(page)).restarts.at(-1), MIC_PROCESSING);

  await choose(page, 'voice-output', 'Fake Audio Output 2');
  await poll(async () => (await voiceSink()) === ids['Fake Audio Output 2'], { what: 'the new output' });

  const rejoined = await page.evaluate(() => ({
    rooms: kitDouble.rooms.length,
    connects: kitDouble.room.connectCalls.length,
    state: kitDouble.room.state,
    // Only the track in use is open: every replaced one was stopped.
    live: mediaDouble.live().length,
  }));
  assert.deepEqual(rejoined, { rooms: 1, connects: 1, state: 'connected', live: 1 });
  assert.equal(await text(page, 'voice-toggle'), 'Leave Voice');
});

test('the microphone test opens the chosen microphone as voice does, and its meter follows the sound', async () => {
  const page = await openVoiceView();
  const ids = await deviceIds(page);
  await page.evaluate((i) => (mediaDouble.levels[i] = 0), ids['Fake Audio Input 2']);
  await choose(page, 'voice-mic', 'Fake Audio Input 1');
  await page.click('#mic-test');
  await waitText(page, 'mic-test', 'Stop');
  assert.deepEqual(await page.evaluate(() => mediaDouble.asked), [
    { ...MIC_PROCESSING, deviceId: ids['Fake Audio Input 1'] },
  ]);
  const { value } = await meterUntil(page, (v) => v > 0.5, 'the meter to rise with the tone');
  assert.ok(value < 1, `a 0.5 sine stays below full scale: ${value}`);

  // A silent microphone, chosen while testing, keeps the meter still.
  await choose(page, 'voice-mic', 'Fake Audio Input 2');
  await poll(async () => (await page.evaluate(() => mediaDouble.asked.length)) === 2, { what: 'the test to reopen' });
  assert.deepEqual(await meterOverTime(page), [0, 0, 0, 0, 0, 0]);
  assert.equal(await page.evaluate(() => mediaDouble.live().length), 1, 'the first microphone was let go');

  await page.click('#mic-test');
  await waitText(page, 'mic-test', 'Test microphone');
  assert.equal(await page.evaluate(() => document.getElementById('mic-level').value), 0);
});

test('"Hear yourself" plays the microphone back a moment later through the chosen output', async () => {
  const page = await openVoiceView();
  const ids = await deviceIds(page);
  await choose(page, 'voice-output', 'Fake Audio Output 2');
  const playing = () =>
    page.evaluate(() =>
      [...mediaDouble.speakers]
        .filter((node) => node.context.state !== 'closed')
        .map((node) => ({
          delayed: node instanceof DelayNode && node.delayTime.value > 0.1,
          sink: node.context.sinkId,
        })),
    );
  await page.click('#mic-test');
  await meterUntil(page, (v) => v > 0.5, 'the test to run');
  assert.deepEqual(await playing(), [], 'only the meter, nothing heard');

  await page.check('#mic-hear');
  assert.deepEqual(await playing(), [{ delayed: true, sink: ids['Fake Audio Output 2'] }]);
  await choose(page, 'voice-output', 'Fake Audio Output 1');
  await poll(async () => (await playing())[0]?.sink === ids['Fake Audio Output 1'], { what: 'the playback to move' });
  await page.uncheck('#mic-hear');
  assert.deepEqual(await playing(), []);
});

test('the microphone test stops on each way out, and lets the microphone go', async () => {
  const cases = [
    { name: 'Stop', out: (page) => page.click('#mic-test') },
    { name: 'leaving the view', out: (page) => nav(page, 'home') },
    { name: 'joining voice', out: (page) => page.click('#voice-toggle'), inVoice: true },
    { name: 'signing out', out: (page) => page.click('#logout') },
  ];
  for (const c of cases) {
    const page = await openVoiceView({ storage: { 'zorv.ptt': '86' } });
    await page.check('#mic-hear');
    await page.click('#mic-test');
    await meterUntil(page, (v) => v > 0.5, 'the test to run');
    const testTracks = await page.evaluate(() => mediaDouble.tracks.length);

    await c.out(page);
    await waitText(page, 'mic-test', 'Test microphone');
    if (c.inVoice) await waitText(page, 'voice-toggle', 'Leave Voice');
    const after = await page.evaluate(
      (n) => ({
        testTracks: mediaDouble.tracks.slice(0, n).map((track) => track.readyState),
        heard: [...mediaDouble.speakers].filter((node) => node instanceof DelayNode && node.context.state !== 'closed')
          .length,
      }),
      testTracks,
    );
    assert.deepEqual(after, { testTracks: ['ended'], heard: 0 }, c.name);
    // A muted voice microphone shows silence; no test feeds the meter any more.
    assert.deepEqual(await meterOverTime(page), [0, 0, 0, 0, 0, 0], c.name);
    assert.equal(await disabled(page, 'mic-test'), Boolean(c.inVoice), c.name);
    await env.closePages();
  }
});

test('a microphone the system refuses: the test says so and does not run', async () => {
  const page = await openVoiceView();
  await page.evaluate(() => (mediaDouble.refuse = 'NotAllowedError'));
  await page.click('#mic-test');
  await waitText(page, 'mic-test-note', /^The system blocked the microphone\./);
  assert.equal(await text(page, 'mic-test'), 'Test microphone');
  await page.evaluate(() => (mediaDouble.refuse = 'NotFoundError'));
  await page.click('#mic-test');
  await waitText(page, 'mic-test-note', 'Could not open the microphone. Check that it is connected and not in use.');
  await page.evaluate(() => (mediaDouble.refuse = null));
  await page.click('#mic-test');
  await waitText(page, 'mic-test', 'Stop');
  assert.equal(await hidden(page, 'mic-test-note'), true);
});

test('without real-time media voice is not available, yet the microphone test works', async () => {
  const page = await openVoiceView({
    init: [() => delete window.RTCPeerConnection && delete window.webkitRTCPeerConnection],
  });
  assert.equal(await text(page, 'voice-state'), 'Voice chat is not available on this system.');
  assert.equal(await disabled(page, 'voice-toggle'), true);
  await page.click('#mic-test');
  await meterUntil(page, (v) => v > 0.5, 'the meter to rise');
  assert.equal(await text(page, 'voice-state'), 'Voice chat is not available on this system.');
});

test('in voice the meter shows the own microphone as the others hear it: while talking, always with open mic', async () => {
  for (const mode of ['86', '0']) {
    const page = await openVoiceView({ storage: { 'zorv.ptt': mode } });
    await joinVoice(page);
    if (mode === '0') {
      await meterUntil(page, (v) => v > 0.5, 'the open microphone on the meter');
    } else {
      assert.deepEqual(await meterOverTime(page), [0, 0, 0, 0, 0, 0], 'muted until the key is held');
      await emit(page, 'ptt', true);
      await meterUntil(page, (v) => v > 0.5, 'the held key on the meter');
      await emit(page, 'ptt', false);
      await meterUntil(page, (v) => v === 0, 'the released key on the meter');
    }
    await page.click('#voice-toggle');
    await waitText(page, 'voice-toggle', 'Join Voice');
    assert.equal(await page.evaluate(() => document.getElementById('mic-level').value), 0, mode);
    await env.closePages();
  }
});

test('"Voice volume" scales everything heard and is remembered', async () => {
  const page = await openVoiceView({ storage: { 'zorv.voicevolume': '50' } });
  assert.equal(await page.inputValue('#voice-volume'), '50');
  assert.equal(await text(page, 'voice-volume-value'), '50 %');
  await setKit(page, { present: NEIGHBOURS });
  await joinVoice(page);
  // The stand-in kit delivers the subscribed tracks in a moment of the page's clock.
  await poll(
    async () => {
      await page.clock.runFor(20);
      return page.evaluate((ids) => ids.every((id) => kitDouble.room.microphone(id)?.isSubscribed), NEIGHBOURS);
    },
    { what: "the neighbours' voices" },
  );

  // The RMS of the mix that reaches the speakers, read after the voice volume.
  await page.evaluate(() => {
    const master = [...mediaDouble.speakers].find((node) => node.context.state === 'running');
    window.mixMeter = master.context.createAnalyser();
    window.mixMeter.fftSize = 512;
    master.connect(window.mixMeter);
  });
  const mix = async () => {
    await new Promise((resolve) => setTimeout(resolve, 100));
    return page.evaluate(() => {
      const buf = new Float32Array(512);
      mixMeter.getFloatTimeDomainData(buf);
      return Math.sqrt(buf.reduce((sum, s) => sum + s * s, 0) / buf.length);
    });
  };
  const steady = async (what) => {
    let last = -1;
    return poll(
      async () => {
        const now = await mix();
        const settled = now > 0.01 && Math.abs(now - last) < now * 0.02;
        last = now;
        return settled && now;
      },
      { what },
    );
  };
  const half = await steady('the voices at 50 %');
  await page.fill('#voice-volume', '200');
  assert.equal(await text(page, 'voice-volume-value'), '200 %');
  assert.equal(await stored(page, 'zorv.voicevolume'), '200');
  const double = await steady('the voices at 200 %');
  assert.ok(Math.abs(double / half - 4) < 0.2, `200 % is four times 50 %: ${half} → ${double}`);
  await page.fill('#voice-volume', '0');
  await poll(async () => (await mix()) < 0.0005, { what: 'silence at 0 %' });
});

test('the voice kit is loaded by the first join, once; a load that failed is tried again by the next join', async () => {
  const page = await openVoiceView();
  const kitScripts = () =>
    page.evaluate(() => ({
      loaded: typeof window.LivekitClient,
      scripts: [...document.scripts].filter((script) => script.src.endsWith('/vendor/livekit-client.umd.js')).length,
    }));
  assert.deepEqual(await kitScripts(), { loaded: 'undefined', scripts: 0 }, 'nothing of the kit at start');

  let refused = false;
  await page.route('**/vendor/livekit-client.umd.js', (route) => {
    if (refused) return route.fallback();
    refused = true;
    return route.fulfill({ status: 404, body: '' });
  });
  await page.click('#voice-toggle');
  await waitText(page, 'voice-state', 'Could not connect (check your microphone)');
  assert.deepEqual(await kitScripts(), { loaded: 'undefined', scripts: 0 });
  assert.equal(await disabled(page, 'voice-toggle'), false);

  await joinVoice(page);
  await page.click('#voice-toggle');
  await waitText(page, 'voice-toggle', 'Join Voice');
  await joinVoice(page);
  assert.deepEqual(await kitScripts(), { loaded: 'object', scripts: 1 });
  assert.equal(await page.evaluate(() => kitDouble.rooms.length), 2);
  assert.deepEqual(await page.evaluate(() => window.__violations), [], "the page's policy lets the kit in");
});
