import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import {
  UB_OFFSET_MS,
  MONTHS,
  duration,
  ubClock,
  ubDay,
  ubDate,
  restartLine,
  growthPct,
  formatMnt,
  signedDelta,
  pointsText,
  cooldownText,
  eventLine,
  dueNotifications,
  pruneSent,
  exploredView,
  cellShade,
  dinoMeta,
  waitMin,
  slotOptions,
  STORAGE_TEXT,
  storageText,
  REASONS,
  LOGIN_ERRORS,
  dailyMessage,
  mapStatusText,
  groupDigits,
  partialListText,
  VOICE_UNAVAILABLE,
  voiceJoinFailureText,
  micTestFailureText,
  installFailureText,
} from '../../format.js';

// 19:05 UTC on 2 October 2026 is 03:05 on 3 October in Ulaanbaatar.
const OCT2_1905_UTC = Date.UTC(2026, 9, 2, 19, 5);

test('constants', () => {
  assert.equal(UB_OFFSET_MS, 28800000);
  assert.equal(MONTHS.length, 12);
  assert.equal(MONTHS[0], 'Jan');
  assert.equal(MONTHS[11], 'Dec');
});

test('duration', () => {
  for (const [secs, text] of [
    [0, '0m'],
    [59, '0m'],
    [60, '1m'],
    [3599, '59m'],
    [3600, '1h'],
    [3660, '1h 1m'],
    [3661.9, '1h 1m'],
    [90000, '25h'],
    [-5, '0m'],
    ['60', '0m'],
    [undefined, '0m'],
    [NaN, '0m'],
  ]) {
    assert.equal(duration(secs), text, `duration(${secs})`);
  }
});

test('Ulaanbaatar clock and dates', () => {
  for (const [ms, clock, day, date] of [
    [OCT2_1905_UTC, '03:05', 'Oct 3, 2026', 'Oct 3 · 03:05'],
    [Date.UTC(2026, 0, 1, 15, 59), '23:59', 'Jan 1, 2026', 'Jan 1 · 23:59'],
    [Date.UTC(2025, 11, 31, 16, 0), '00:00', 'Jan 1, 2026', 'Jan 1 · 00:00'],
    // No daylight saving: the same offset in July as in January.
    [Date.UTC(2026, 6, 15, 4, 30), '12:30', 'Jul 15, 2026', 'Jul 15 · 12:30'],
  ]) {
    assert.equal(ubClock(ms), clock);
    assert.equal(ubDay(ms), day);
    assert.equal(ubDate(ms), date);
  }
});

test('time functions print a dash for a value that is no instant', () => {
  for (const bad of [undefined, null, NaN, '2026-10-02', 8.64e15 + 1]) {
    assert.equal(ubClock(bad), '–');
    assert.equal(ubDay(bad), '–');
    assert.equal(ubDate(bad), '–');
  }
});

test('Ulaanbaatar times do not depend on the computer time zone', () => {
  const moduleUrl = new URL('../../format.js', import.meta.url).href;
  const script = `
    const f = await import(${JSON.stringify(moduleUrl)});
    const ms = ${OCT2_1905_UTC};
    console.log(JSON.stringify([f.ubClock(ms), f.ubDay(ms), f.ubDate(ms), new Date(ms).getHours()]));
  `;
  for (const [zone, localHour] of [
    ['America/Los_Angeles', 12],
    ['Asia/Tokyo', 4],
    ['UTC', 19],
  ]) {
    const out = execFileSync(process.execPath, ['--input-type=module', '-e', script], {
      env: { ...process.env, TZ: zone },
      encoding: 'utf8',
    });
    // The local hour proves the child really ran in that zone.
    assert.deepEqual(JSON.parse(out), ['03:05', 'Oct 3, 2026', 'Oct 3 · 03:05', localHour], zone);
  }
});

test('restartLine', () => {
  const now = OCT2_1905_UTC;
  for (const [next, text] of [
    [undefined, null],
    [0, null],
    [now - 1000, null],
    [now, null],
    [now + 59000, '03:05 (in 0m)'],
    [now + (5 * 3600 + 12 * 60) * 1000, '08:17 (in 5h 12m)'],
  ]) {
    assert.equal(restartLine(next, now), text, `next = now + ${next - now}`);
  }
});

test('growthPct', () => {
  for (const [g, text] of [
    [0.8, '80%'],
    [1, '100%'],
    [1.7, '100%'],
    [0, '0%'],
    [-0.2, '0%'],
    [0.125, '13%'],
    [0.124, '12%'],
    [0.285, '29%'],
    [0.755, '76%'],
    ['0.5', '0%'],
    [undefined, '0%'],
    [NaN, '0%'],
  ]) {
    assert.equal(growthPct(g), text, `growthPct(${g})`);
  }
});

test('formatMnt groups digits en-US style with the tugrik sign after', () => {
  for (const [n, text] of [
    [30000, '30,000₮'],
    [0, '0₮'],
    [999, '999₮'],
    [1234567, '1,234,567₮'],
    [1500.5, '1,500.5₮'],
    [2.71828, '2.718₮'],
  ]) {
    assert.equal(formatMnt(n), text);
  }
});

test('groupDigits groups en-US style, as toLocaleString does', () => {
  for (const n of [0, 7, 999, 12345, 1234567, -40, 1500.5, 2.71828, -0]) {
    assert.equal(groupDigits(n), n.toLocaleString('en-US'), String(n));
  }
});

test('partialListText says how many of how many are shown', () => {
  assert.equal(partialListText(200, 20000), 'Showing the first 200 of 20,000.');
  assert.equal(partialListText(1000, 1234567), 'Showing the first 1,000 of 1,234,567.');
});

test('signedDelta', () => {
  for (const [n, text] of [
    [50, '+50'],
    [0, '0'],
    [-40, '-40'],
    [1234, '+1,234'],
    [-15000, '-15,000'],
  ]) {
    assert.equal(signedDelta(n), text);
  }
});

test('pointsText groups every figure', () => {
  for (const [n, text] of [
    [0, '0 pts'],
    [999, '999 pts'],
    [15000, '15,000 pts'],
    [12345678, '12,345,678 pts'],
    [-2500, '-2,500 pts'],
    [null, '– pts'],
    [NaN, '– pts'],
  ]) {
    assert.equal(pointsText(n), text, String(n));
  }
});

test('cooldownText reads whole days from 48 hours on', () => {
  for (const [hours, text] of [
    [720, 'Once every 30 days.'],
    [48, 'Once every 2 days.'],
    [168, 'Once every 7 days.'],
    [24, 'Once every 24h.'],
    [47, 'Once every 47h.'],
    [50, 'Once every 50h.'],
    [1, 'Once every 1h.'],
    [36000, 'Once every 1,500 days.'],
    [36001, 'Once every 36,001h.'],
    [null, 'Once every –h.'],
  ]) {
    assert.equal(cooldownText(hours), text, String(hours));
  }
});

test('eventLine', () => {
  const now = OCT2_1905_UTC;
  const ev = (startAt) => ({ id: 7, name: 'Pack hunt', startAt });
  for (const [startAt, text] of [
    [now + 2 * 3600000, 'Pack hunt · 05:05 (in 2h)'],
    [now + 59000, 'Pack hunt · 03:05 (in 0m)'],
    [now, 'Pack hunt · happening now'],
    [now - 3 * 3600000, 'Pack hunt · happening now'],
  ]) {
    assert.equal(eventLine(ev(startAt), now), text);
  }
});

test('dueNotifications: restart windows', () => {
  const now = 1_800_000_000_000;
  const r10 = (next, n) => ({
    key: `r10:${next}`,
    title: `Server restarts in ${n} minutes`,
    body: 'Find a safe spot for your dinosaur and log out.',
  });
  const r1 = (next) => ({
    key: `r1:${next}`,
    title: 'Server restarts in 1 minute',
    body: 'It will be back in a few minutes.',
  });
  for (const [left, expected] of [
    [600001, []],
    [600000, [r10(now + 600000, 10)]],
    [270000, [r10(now + 270000, 5)]], // 4.5 minutes rounds up
    [120001, [r10(now + 120001, 2)]],
    [120000, [r1(now + 120000)]],
    [1, [r1(now + 1)]],
    [0, []],
    [-5000, []],
  ]) {
    const server = { up: true, nextRestart: now + left };
    assert.deepEqual(dueNotifications({ server, sent: {}, now }), expected, `left ${left}`);
  }
  assert.deepEqual(dueNotifications({ server: { up: true, nextRestart: 0 }, sent: {}, now }), []);
  assert.deepEqual(dueNotifications({ server: { up: true }, sent: {}, now }), []);
});

test('dueNotifications: back online only after a seen false', () => {
  const now = 1_800_000_123_456;
  const up = {
    key: `up:${Math.floor(now / 600000)}`,
    title: 'Server is back online',
    body: 'You can join now.',
  };
  for (const [prevUp, serverUp, expected] of [
    [false, true, [up]],
    [undefined, true, []],
    [null, true, []],
    [true, true, []],
    [false, false, []],
    [false, 'yes', []],
  ]) {
    assert.deepEqual(
      dueNotifications({ server: { up: serverUp }, prevUp, sent: {}, now }),
      expected,
      `prevUp ${prevUp}, up ${serverUp}`,
    );
  }
  // Without a server record there is nothing about the server to announce.
  assert.deepEqual(dueNotifications({ server: undefined, prevUp: false, sent: {}, now }), []);
});

test('dueNotifications: event windows', () => {
  const now = 1_800_000_000_000;
  for (const [left, text, expected] of [
    [900001, undefined, []],
    [900000, undefined, [{ key: 'e15:9', title: 'Soon: Raid', body: 'Starts in 15 minutes.' }]],
    [60001, undefined, [{ key: 'e15:9', title: 'Soon: Raid', body: 'Starts in 1 minutes.' }]],
    [60000, undefined, [{ key: 'es:9', title: 'Started: Raid', body: 'Join the server.' }]],
    [0, 'Meet at the lake', [{ key: 'es:9', title: 'Started: Raid', body: 'Meet at the lake' }]],
    [-599999, '', [{ key: 'es:9', title: 'Started: Raid', body: 'Join the server.' }]],
    [-600000, undefined, []],
  ]) {
    const events = [{ id: 9, name: 'Raid', startAt: now + left, text }];
    assert.deepEqual(dueNotifications({ server: null, events, sent: {}, now }), expected, `left ${left}`);
  }
});

test('dueNotifications: update within one day of publishing', () => {
  const now = 1_800_000_000_000;
  const toast = [{ key: 'u:3', title: 'New update', body: 'Patch 0.5' }];
  for (const [age, expected] of [
    [0, toast],
    [86399999, toast],
    [86400000, []],
    [-1, []],
  ]) {
    const update = { id: 3, title: 'Patch 0.5', at: now - age };
    assert.deepEqual(dueNotifications({ update, sent: {}, now }), expected, `age ${age}`);
  }
  assert.deepEqual(dueNotifications({ update: null, sent: {}, now }), []);
});

test('dueNotifications: order of candidates and keys already sent', () => {
  const now = 1_800_000_000_000;
  const all = {
    server: { up: true, nextRestart: now + 300000 },
    prevUp: false,
    events: [
      { id: 'a', name: 'A', startAt: now + 600000 },
      { id: 'b', name: 'B', startAt: now - 1000 },
      { id: 'c', name: 'C', startAt: now + 3600000 },
    ],
    update: { id: 5, title: 'T', at: now - 1000 },
    now,
  };
  const upKey = `up:${Math.floor(now / 600000)}`;
  const keys = dueNotifications({ ...all, sent: {} }).map((n) => n.key);
  assert.deepEqual(keys, [`r10:${now + 300000}`, upKey, 'e15:a', 'es:b', 'u:5']);

  const sent = { [`r10:${now + 300000}`]: now - 1, 'es:b': 0, 'u:5': now };
  assert.deepEqual(
    dueNotifications({ ...all, sent }).map((n) => n.key),
    [upKey, 'e15:a'],
  );
  // The function only reads `sent`.
  assert.deepEqual(Object.keys(sent), [`r10:${now + 300000}`, 'es:b', 'u:5']);
});

test('pruneSent drops entries two days old or older', () => {
  const now = 1_800_000_000_000;
  const twoDays = 2 * 86400000;
  const sent = { old: now - twoDays, young: now - twoDays + 1, fresh: now, later: now + 5000 };
  assert.deepEqual(pruneSent(sent, now), { young: now - twoDays + 1, fresh: now, later: now + 5000 });
  assert.equal(sent.old, now - twoDays, 'the given map is left as it was');
  assert.deepEqual(pruneSent(null, now), {});
});

test('exploredView', async (t) => {
  await t.test('one cell fills the box at the default margin', () => {
    const view = exploredView({ cells: [[0, 0, 3]], cell: 10000, width: 400, height: 300 });
    assert.equal(view.scale, 0.0252);
    assert.deepEqual(view.toPx(0, 0), { x: 74, y: 24 });
    assert.deepEqual(view.toPx(10000, 10000), { x: 326, y: 276 });
  });

  await t.test('nothing to show', () => {
    for (const args of [
      { cells: [], cell: 10000, width: 400, height: 300 },
      { cells: [], cell: 10000, me: { x: null, y: 5 }, width: 400, height: 300 },
      { cells: [], cell: 10000, me: { x: 'a', y: 5 }, width: 400, height: 300 },
    ]) {
      assert.equal(exploredView(args), null);
    }
  });

  await t.test('the player alone is centred with three cells around', () => {
    const view = exploredView({ cells: [], cell: 100, me: { x: 1000, y: -400 }, width: 400, height: 300, margin: 10 });
    assert.equal(view.scale, 280 / 600);
    const centre = view.toPx(1000, -400);
    assert.ok(Math.abs(centre.x - 200) < 1e-9 && Math.abs(centre.y - 150) < 1e-9);
    const corner = view.toPx(1000 - 300, -400 - 300);
    assert.ok(Math.abs(corner.x - 60) < 1e-9 && Math.abs(corner.y - 10) < 1e-9);
  });

  await t.test('bounds cover the cells and the square around the player', () => {
    // Cells span x 0..30, y 0..10; the player at (50, 5) widens x to 20..80 and y to -25..35.
    const view = exploredView({
      cells: [
        [0, 0, 1],
        [2, 0, 1],
      ],
      cell: 10,
      me: { x: 50, y: 5 },
      width: 100,
      height: 100,
      margin: 0,
    });
    assert.equal(view.scale, 100 / 80);
    const topLeft = view.toPx(0, -25);
    const bottomRight = view.toPx(80, 35);
    assert.ok(Math.abs(topLeft.x) < 1e-9 && Math.abs(topLeft.y - 12.5) < 1e-9);
    assert.ok(Math.abs(bottomRight.x - 100) < 1e-9 && Math.abs(bottomRight.y - 87.5) < 1e-9);
  });

  await t.test('a record of a hundred thousand cells still fits', () => {
    const cells = Array.from({ length: 100000 }, (_, i) => [i % 400, Math.floor(i / 400), 1]);
    // 400 x 250 cells of 100 m in an 848 x 548 box: 800 x 500 pixels inside the margins.
    const view = exploredView({ cells, cell: 10000, width: 848, height: 548 });
    assert.ok(Math.abs(view.scale - 0.0002) < 1e-12);
    const corner = view.toPx(0, 0);
    assert.ok(Math.abs(corner.x - 24) < 1e-9 && Math.abs(corner.y - 24) < 1e-9);
  });
});

test('cellShade', () => {
  for (const [hits, max, shade] of [
    [0, 0, 0],
    [5, 0, 0],
    [5, 5, 1],
    [0, 5, 0],
    [1, 3, 0.5],
  ]) {
    assert.equal(cellShade(hits, max), shade, `cellShade(${hits}, ${max})`);
  }
});

test('dinoMeta', () => {
  for (const [d, text] of [
    [{ growth: 0.8, female: true }, '80% growth · Female'],
    [{ growth: 1, female: false }, '100% growth · Male'],
    [{ growth: 0.5 }, '50% growth'],
    [{ growth: 0.5, female: null }, '50% growth'],
  ]) {
    assert.equal(dinoMeta(d), text);
  }
});

test('waitMin', () => {
  for (const [ms, text] of [
    [0, '1 minute'],
    [60000, '1 minute'],
    [60001, '2 minutes'],
    [-5000, '1 minute'],
    [undefined, '1 minute'],
    [3600000, '60 minutes'],
  ]) {
    assert.equal(waitMin(ms), text, `waitMin(${ms})`);
  }
});

test('slotOptions', () => {
  const all = ['A', 'B', 'C', 'D'];
  for (const [current, slot, options] of [
    [['A', '', 'B'], 0, ['A', 'C', 'D']],
    [['A', '', 'B'], 2, ['B', 'C', 'D']],
    [['A', '', 'B'], 1, ['C', 'D']],
    [['C'], 0, ['C', 'A', 'B', 'D']],
  ]) {
    assert.deepEqual(slotOptions(current, all, slot), options, `${current} slot ${slot}`);
  }
  assert.deepEqual(slotOptions(['A'], ['', 'A', 'B'], 0), ['A', 'B'], 'empty names are removed');
});

test('storageText', () => {
  const fallback = 'Something went wrong. Your stored dinosaur is safe. Try again.';
  for (const [code, text] of [
    ['ok', 'Stored.'],
    ['cooldown', 'Used recently. Try again later.'],
    ['no-dino', 'You need to be in game with a dinosaur.'],
    ['not-found', 'No stored dinosaur found.'],
    ['down', 'Storage is temporarily unavailable.'],
    ['error', fallback],
    ['constructor', fallback],
    [undefined, fallback],
  ]) {
    assert.equal(storageText(code, 'Stored.'), text, `code ${code}`);
  }
  assert.equal(Object.keys(STORAGE_TEXT).length, 19);
});

test('code tables answer only their own codes', () => {
  assert.equal(REASONS.daily, 'Daily reward');
  assert.equal(REASONS.spend, 'Spent');
  assert.equal(LOGIN_ERRORS.listen, 'Could not start the sign-in. Restart the launcher.');
  for (const tbl of [REASONS, LOGIN_ERRORS, STORAGE_TEXT]) {
    assert.equal(tbl.toString, undefined);
    assert.ok(Object.isFrozen(tbl));
  }
});

test('installFailureText names the kind of failure the host gives, and nothing of its own text', () => {
  const cases = [
    [
      'unreachable: request to https://zorv.mn/download/latest.json failed: timed out',
      'Could not install version 0.5.0: the website could not be reached.',
    ],
    ['download: the connection was reset', 'Could not install version 0.5.0: the download broke off.'],
    [
      'signature: the update package does not match its signature',
      'Could not install version 0.5.0: the package failed its signature check and was deleted.',
    ],
    [
      'disk: cannot write the update package to /tmp/x',
      'Could not install version 0.5.0: there is not enough disk space.',
    ],
    ['installer: cannot start: no memory', 'Could not install version 0.5.0: the installer could not start.'],
    // No kind, a kind the table lacks, a word that is an inherited member, and no text at all.
    ['an update is already being installed', 'Could not install version 0.5.0.'],
    ['quota: over the limit', 'Could not install version 0.5.0.'],
    ['constructor: x', 'Could not install version 0.5.0.'],
    [null, 'Could not install version 0.5.0.'],
  ];
  for (const [failure, text] of cases) assert.equal(installFailureText('0.5.0', failure), text, String(failure));
});

test('dailyMessage', () => {
  const wrong = { ok: false, text: 'Something went wrong. Please try again.' };
  for (const [r, expected] of [
    [
      { result: 'ok', points: 75 },
      { ok: true, text: 'Daily reward claimed: +75 points.' },
    ],
    [{ result: 'ok' }, { ok: true, text: 'Daily reward claimed: +50 points.' }],
    [
      { result: 'ok', points: 15000 },
      { ok: true, text: 'Daily reward claimed: +15,000 points.' },
    ],
    [{ result: 'claimed' }, { ok: false, text: 'You already claimed today. Come back tomorrow.' }],
    [
      { result: 'play', needMin: 12 },
      { ok: false, text: 'Play 12 more minutes on the server to claim.' },
    ],
    [
      { result: 'play', needMin: 0 },
      { ok: false, text: 'Play on the server to claim the daily reward.' },
    ],
    [{ result: 'play' }, { ok: false, text: 'Play on the server to claim the daily reward.' }],
    [{ result: 'down' }, { ok: false, text: 'Could not reach the server. Try again in a few minutes.' }],
    [{ result: 'banned' }, wrong],
    [null, wrong],
    [undefined, wrong],
  ]) {
    assert.deepEqual(dailyMessage(r, 50), expected, JSON.stringify(r));
  }
});

test('mapStatusText', () => {
  const missing = 'The map picture has not been added yet.';
  for (const [me, signedIn, text] of [
    [{ status: 'ok' }, false, 'Sign in with Steam to see your own position. Other players are never shown.'],
    [null, false, 'Sign in with Steam to see your own position. Other players are never shown.'],
    [{ status: 'ok' }, true, 'Your position, refreshed every few seconds. Other players are never shown.'],
    [
      { status: 'last', at: OCT2_1905_UTC },
      true,
      'Where you logged out (Oct 3 · 03:05). Your live position shows while you play.',
    ],
    [{ status: 'last' }, true, 'Where you logged out. Your live position shows while you play.'],
    [{ status: 'offline' }, true, 'Your position appears here while you play on the server.'],
    [{ status: 'uncalibrated' }, true, 'The map is not calibrated yet.'],
    [{ status: 'outside' }, true, 'Your position is outside the map picture.'],
    [{ status: 'down' }, true, 'Could not reach the server.'],
    [{ status: 'nopicture' }, true, missing],
    [{ status: 'constructor' }, true, missing],
    [null, true, missing],
  ]) {
    assert.equal(mapStatusText(me, signedIn), text, JSON.stringify([me, signedIn]));
  }
});

test('voiceJoinFailureText', () => {
  const WINDOWS =
    'Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/131.0.0.0 Edg/131.0.0.0';
  const LINUX = 'Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko)';
  const refused = (name) => Object.assign(new Error('the system said no'), { name });
  const usual = 'Could not connect (check your microphone)';
  const windowsBlocked =
    'Windows blocked the microphone. Allow it in Settings > Privacy & security > Microphone, then join again.';
  const systemBlocked =
    "The system blocked the microphone. Allow it in your system's privacy settings, then join again.";
  for (const [name, error, agent, text] of [
    ['voice not open yet', new Error('HTTP 503'), WINDOWS, 'Voice opens soon'],
    ['microphone refused on Windows', refused('NotAllowedError'), WINDOWS, windowsBlocked],
    ['microphone refused on Linux', refused('NotAllowedError'), LINUX, systemBlocked],
    ['microphone refused, no user agent', refused('NotAllowedError'), undefined, systemBlocked],
    ['microphone in use', refused('NotReadableError'), WINDOWS, usual],
    ['no microphone', refused('NotFoundError'), LINUX, usual],
    ['the room refuses', new Error('could not establish signal connection'), WINDOWS, usual],
    ['a failure text', 'failed', LINUX, usual],
    ['nothing', undefined, LINUX, usual],
  ]) {
    assert.equal(voiceJoinFailureText(error, agent), text, name);
  }
  assert.equal(VOICE_UNAVAILABLE, 'Voice chat is not available on this system.');

  // The microphone test says the same about a refusal, ending with testing again.
  const failed = 'Could not open the microphone. Check that it is connected and not in use.';
  for (const [name, error, agent, text] of [
    ['refused on Windows', refused('NotAllowedError'), WINDOWS, windowsBlocked.replace('join again', 'test again')],
    ['refused on Linux', refused('NotAllowedError'), LINUX, systemBlocked.replace('join again', 'test again')],
    ['in use', refused('NotReadableError'), WINDOWS, failed],
    ['none connected', refused('NotFoundError'), LINUX, failed],
    ['nothing', undefined, LINUX, failed],
  ]) {
    assert.equal(micTestFailureText(error, agent), text, `test: ${name}`);
  }
});
