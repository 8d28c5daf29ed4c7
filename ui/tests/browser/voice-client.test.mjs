// The voice client in Chromium with real WebAudio, against a double of the LiveKit kit whose
// remote microphones send a 0.5 sine made in the page. The level of such a voice is the sine's
// RMS times its gain: ≈ 0.354 at gain 1, ≈ 0.088 at gain 0.25.
/* global kitDouble, client, probe, firstVoice, LivekitClient -- the page's globals, used in page.evaluate */
import { after, afterEach, before, beforeEach, test } from 'node:test';
import assert from 'node:assert/strict';
import { fileURLToPath } from 'node:url';
import { launchChromium, MEDIA_FLAGS } from './chromium.mjs';
import { startStaticServer } from './static-server.mjs';

const fixture = (name) => fileURLToPath(new URL(`./fixtures/voice/${name}`, import.meta.url));
const FULL = 0.5 / Math.SQRT2;
const MIC_OPTIONS = { echoCancellation: true, noiseSuppression: true, autoGainControl: true };

let server;
let browser;
let page;
let pageErrors;

before(async () => {
  server = await startStaticServer({
    site: 'http://localhost:3262',
    extraFiles: {
      '/voice-test.html': fixture('page.html'),
      '/livekit-double.js': fixture('livekit-double.js'),
      '/voice-probe.js': fixture('voice-probe.js'),
    },
  });
  browser = await launchChromium(MEDIA_FLAGS);
});

after(async () => {
  await browser?.close();
  await server?.close();
});

beforeEach(async () => {
  page = await browser.newPage();
  page.setDefaultTimeout(10000);
  pageErrors = [];
  page.on('pageerror', (error) => pageErrors.push(error.message));
  await page.goto(`${server.origin}/voice-test.html`);
  await page.waitForFunction(() => window.probe);
});

afterEach(async () => {
  await page.close();
  assert.deepEqual(pageErrors, []);
});

// Creates the page's client and connects it; `near` is handed over before connecting.
async function connectClient({ present = [], silent = false, near } = {}) {
  await page.evaluate(
    async ({ present, silent, near }) => {
      kitDouble.present = present;
      const client = probe.newClient({ silent });
      if (near) client.setNear(near);
      await client.connect('ws://127.0.0.1:7880', 'room-token');
    },
    { present, silent, near },
  );
}

const setNear = (near) => page.evaluate((near) => client.setNear(near), near);
const levels = () => page.evaluate(() => Object.fromEntries(client.levels()));
const requests = (identity) => page.evaluate((identity) => kitDouble.room.microphone(identity).requests, identity);
const audioElements = () =>
  page.evaluate(() => [...document.querySelectorAll('audio')].map((el) => ({ muted: el.muted, hidden: el.hidden })));

// Waits until the measured level of `identity` is within 5 % of `expected`.
async function waitForLevel(identity, expected) {
  try {
    await page.waitForFunction(
      ([identity, low, high]) => {
        const level = client.levels().get(identity);
        return level > low && level < high;
      },
      [identity, expected * 0.95, expected * 1.05],
    );
  } catch (error) {
    throw new Error(`level of ${identity} never reached ${expected}: ${JSON.stringify(await levels())}`, {
      cause: error,
    });
  }
}

const waitFor = (condition, arg) => page.waitForFunction(condition, arg);

for (const withTrack of [false, true]) {
  test(`connect joins without automatic subscription and publishes ${withTrack ? 'a given track' : 'the default microphone'} unmuted; setTalking mutes it`, async () => {
    const seen = await page.evaluate(async (withTrack) => {
      const client = probe.newClient();
      await client.setTalking(true); // before connecting: nothing to unmute, no failure
      const mic = withTrack ? new AudioContext().createMediaStreamDestination().stream.getAudioTracks()[0] : undefined;
      await client.connect('ws://127.0.0.1:7880', 'room-token', { mic });
      const { room } = kitDouble;
      const microphone = room.localParticipant.getTrackPublication('microphone');
      const muted = [microphone.track.isMuted];
      await client.setTalking(false);
      muted.push(microphone.track.isMuted);
      await client.setTalking(true);
      muted.push(microphone.track.isMuted);
      return {
        options: room.options,
        connectCalls: room.connectCalls,
        microphoneCalls: room.localParticipant.microphoneCalls,
        published: room.localParticipant.publishCalls.map(({ track, options }) => ({ same: track === mic, options })),
        muted,
        states: probe.states,
      };
    }, withTrack);
    assert.deepEqual(seen.options, { adaptiveStream: false, dynacast: false });
    assert.deepEqual(seen.connectCalls, [
      { url: 'ws://127.0.0.1:7880', token: 'room-token', options: { autoSubscribe: false } },
    ]);
    if (withTrack) {
      assert.deepEqual(seen.microphoneCalls, []);
      assert.deepEqual(seen.published, [{ same: true, options: { source: 'microphone' } }]);
    } else {
      assert.deepEqual(seen.microphoneCalls, [{ enabled: true, options: MIC_OPTIONS }]);
      assert.deepEqual(seen.published, []);
    }
    assert.deepEqual(seen.muted, [false, true, false]);
    assert.deepEqual(seen.states, ['connected']);
  });
}

test('each voice is measured after its own gain, and levels follow a new near list', async () => {
  await connectClient({ present: ['a', 'b', 'c'] });
  await waitFor(() => probe.speaking.length >= 2);
  assert.ok(
    await page.evaluate(() => probe.speaking.every((list) => list.length === 0)),
    'no voice, yet every tick reports',
  );

  await setNear([
    { id: 'a', gain: 1 },
    { id: 'b', gain: 0.25 },
  ]);
  await waitForLevel('a', FULL);
  await waitForLevel('b', FULL * 0.25);
  await waitFor(() => probe.speaking.at(-1).join() === 'a,b');
  assert.deepEqual(await requests('c'), [], 'a participant outside the near list is never subscribed');
  const videoPlayed = await page.evaluate(() => {
    const { room } = kitDouble;
    const c = room.remoteParticipants.get('c');
    room.emit(LivekitClient.RoomEvent.TrackSubscribed, { kind: 'video' }, c.getTrackPublication('microphone'), c);
    return client.voices.has('c');
  });
  assert.equal(videoPlayed, false, 'only audio tracks get a voice');
  assert.deepEqual(await audioElements(), [
    { muted: true, hidden: true },
    { muted: true, hidden: true },
  ]);

  await setNear([
    { id: 'a', gain: 0.25 },
    { id: 'b', gain: 1 },
  ]);
  await waitForLevel('a', FULL * 0.25);
  await waitForLevel('b', FULL);
});

test('a gain change glides without a jump', async () => {
  await connectClient({ present: ['a'], near: [{ id: 'a', gain: 1 }] });
  await waitForLevel('a', FULL);
  const samples = await page.evaluate(async () => {
    const param = client.voices.get('a').gain.gain;
    const seen = [];
    client.setNear([{ id: 'a', gain: 0.25 }]);
    const start = performance.now();
    while (performance.now() - start < 1200) {
      seen.push({ gain: param.value, level: client.levels().get('a') });
      await new Promise((resolve) => setTimeout(resolve, 10));
    }
    return seen;
  });
  const gains = samples.map((s) => s.gain);
  const levelsSeen = samples.map((s) => s.level);
  assert.ok(gains[0] > 0.9, `the glide starts at the old gain: ${gains[0]}`);
  assert.ok(
    gains.every((g, i) => i === 0 || g <= gains[i - 1]),
    `gains only fall: ${gains}`,
  );
  assert.ok(gains.filter((g) => g > 0.3 && g < 0.85).length >= 5, `gains pass through between: ${gains}`);
  assert.ok(Math.abs(gains.at(-1) - 0.25) < 0.01, `the glide ends at the new gain: ${gains.at(-1)}`);
  assert.ok(levelsSeen[0] > 0.3, `no jump in level: ${levelsSeen[0]}`);
  assert.ok(
    levelsSeen.every((l, i) => i === 0 || l <= levelsSeen[i - 1] + 0.005),
    `levels only fall: ${levelsSeen}`,
  );
  assert.ok(
    levelsSeen.some((l) => l > 0.12 && l < 0.3),
    `levels pass through between: ${levelsSeen}`,
  );
});

test('participants already in the room when connecting are planned', async () => {
  await connectClient({ present: ['a', 'b'], near: [{ id: 'a', gain: 1 }] });
  assert.deepEqual(await requests('a'), [true]);
  assert.deepEqual(await requests('b'), []);
  await waitForLevel('a', FULL);

  await setNear([
    { id: 'a', gain: 1 },
    { id: 'b', gain: 0.5 },
  ]);
  assert.deepEqual(await requests('b'), [true]);
  await waitForLevel('b', FULL * 0.5);
});

test('a neighbour named before publishing is subscribed when they publish, also after rejoining', async () => {
  await connectClient();
  await page.evaluate(() => kitDouble.room.join('b'));
  await setNear([{ id: 'b', gain: 0.5 }]);
  assert.deepEqual(await page.evaluate(() => [...client.subscribed]), []);

  await page.evaluate(() => kitDouble.room.publish('b'));
  assert.deepEqual(await requests('b'), [true]);
  await waitForLevel('b', FULL * 0.5);

  await page.evaluate(() => kitDouble.room.publish('c'));
  assert.deepEqual(await requests('c'), [], 'a publisher outside the near list stays unsubscribed');

  // Leaving ends the voice; the rejoined participant's new microphone is taken up again.
  await page.evaluate(() => kitDouble.room.leave('b'));
  assert.deepEqual(await levels(), {});
  assert.deepEqual(await audioElements(), []);
  await page.evaluate(() => kitDouble.room.publish('b'));
  assert.deepEqual(await requests('b'), [true]);
  await waitForLevel('b', FULL * 0.5);
});

test('a missing neighbour keeps its gain for 3000 ms, is silenced, and is dropped at 10000 ms', async () => {
  const t0 = Date.parse('2030-01-01T00:00:00Z');
  await page.clock.setFixedTime(t0);
  await connectClient({ present: ['a'], near: [{ id: 'a', gain: 0.5 }] });
  await waitForLevel('a', FULL * 0.5);

  const steps = [
    { after: 2999, gain: 0.5, subscribed: true },
    { after: 3000, gain: 0.0001, subscribed: true },
    { after: 9999, gain: 0.0001, subscribed: true },
    { after: 10000, gain: undefined, subscribed: false },
  ];
  for (const step of steps) {
    await page.clock.setFixedTime(t0 + step.after);
    await setNear([]);
    const state = await page.evaluate(() => ({
      gain: client.gains.get('a'),
      subscribed: client.subscribed.has('a'),
      desired: kitDouble.room.microphone('a').isDesired,
    }));
    assert.deepEqual(
      state,
      { gain: step.gain, subscribed: step.subscribed, desired: step.subscribed },
      `at ${step.after} ms`,
    );
    if (step.gain === 0.0001) await waitFor(() => client.levels().get('a') < 0.001);
  }
  assert.deepEqual(await requests('a'), [true, false]);
  assert.deepEqual(await levels(), {}, 'the voice goes with its track');
  assert.deepEqual(await audioElements(), []);
});

test('a second track for an identity replaces the first', async () => {
  await connectClient({ present: ['a'], near: [{ id: 'a', gain: 1 }] });
  await waitForLevel('a', FULL);
  const first = await page.evaluate(() => {
    window.firstVoice = client.voices.get('a');
    kitDouble.room.resend('a');
    return client.voices.get('a') !== firstVoice;
  });
  assert.ok(first, 'the new track has a chain of its own');
  assert.deepEqual(await audioElements(), [{ muted: true, hidden: true }]);
  assert.equal(await page.evaluate(() => firstVoice.el.isConnected), false);
  assert.equal(await page.evaluate(() => client.voices.size), 1);
  await waitForLevel('a', FULL);
});

for (const silent of [false, true]) {
  test(`a client with silent ${silent} measures, and feeds the speakers only when not silent`, async () => {
    await connectClient({ present: ['a'], silent, near: [{ id: 'a', gain: 1 }] });
    await waitForLevel('a', FULL);
    await waitFor(() => probe.speaking.at(-1).join() === 'a');
    assert.equal(await page.evaluate(() => probe.reachesSpeakers(client.voices.get('a').meter)), !silent);
  });
}

const CONNECT_FAILURES = [
  {
    name: 'the room refuses',
    arrange: () => (kitDouble.failConnect = 'room refused'),
    error: 'room refused',
    micCalls: 0,
    states: [],
  },
  {
    name: 'the microphone fails',
    arrange: () => (kitDouble.failMic = 'no microphone'),
    error: 'no microphone',
    micCalls: 1,
    states: [],
  },
  {
    name: 'the system refuses the microphone',
    arrange: () => {
      navigator.mediaDevices.getUserMedia = async () => {
        throw new DOMException('Permission denied by system', 'NotAllowedError');
      };
    },
    error: 'NotAllowedError: Permission denied by system',
    micCalls: 1,
    states: [],
  },
  {
    name: 'the client is left while the room connects',
    arrange: () => (kitDouble.whileConnecting = () => client.disconnect()),
    error: 'Client initiated disconnect',
    micCalls: 0,
    states: ['disconnected'],
  },
  {
    name: 'the client is left while the microphone opens',
    arrange: () => (kitDouble.whileOpeningMic = () => client.disconnect()),
    error: 'voice was left while connecting',
    micCalls: 1,
    states: ['disconnected'],
  },
];
for (const c of CONNECT_FAILURES) {
  test(`a failed connect releases the audio context and the room: ${c.name}`, async () => {
    await page.evaluate(() => probe.newClient());
    await page.evaluate(c.arrange);
    const error = await page.evaluate(() =>
      client.connect('ws://127.0.0.1:7880', 'room-token').then(
        () => null,
        // The page tells the system's refusal from other failures by the error's name.
        (error) => (error.name === 'Error' ? error.message : `${error.name}: ${error.message}`),
      ),
    );
    assert.equal(error, c.error);
    await waitFor(() => probe.contexts.length === 1 && probe.contexts[0].state === 'closed');
    const after = await page.evaluate(() => ({
      roomDisconnected: kitDouble.room.disconnectCalls > 0 && kitDouble.room.state === 'disconnected',
      micCalls: kitDouble.room.localParticipant.microphoneCalls.length,
      room: client.room,
      timers: probe.intervals.size,
      states: probe.states,
    }));
    assert.deepEqual(after, { roomDisconnected: true, micCalls: c.micCalls, room: null, timers: 0, states: c.states });
  });
}

const ENDINGS = [
  { name: 'disconnect()', end: () => client.disconnect(), disconnectCalls: 1 },
  { name: 'the room drops', end: () => kitDouble.room.drop(), disconnectCalls: 0 },
];
for (const e of ENDINGS) {
  test(`${e.name} releases the meter, the audio context and the media elements and reports "disconnected"`, async () => {
    await connectClient({ present: ['a'], near: [{ id: 'a', gain: 1 }] });
    await waitForLevel('a', FULL);
    assert.equal(await page.evaluate(() => probe.intervals.size), 1);

    await page.evaluate(e.end);
    await waitFor(() => probe.contexts[0].state === 'closed');
    const after = await page.evaluate(() => {
      client.setNear([{ id: 'a', gain: 1 }]); // a late near list changes nothing any more
      return {
        states: probe.states,
        timers: probe.intervals.size,
        voices: client.voices.size,
        elements: document.querySelectorAll('audio').length,
        requests: kitDouble.room.microphone('a').requests,
        disconnectCalls: kitDouble.room.disconnectCalls,
      };
    });
    assert.deepEqual(after, {
      states: ['connected', 'disconnected'],
      timers: 0,
      voices: 0,
      elements: 0,
      requests: [true],
      disconnectCalls: e.disconnectCalls,
    });
  });
}
