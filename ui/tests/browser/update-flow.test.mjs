// Checking for and installing launcher updates, and waiting while the player is in voice.
import { test, after, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import {
  startEnvironment,
  poll,
  text,
  hidden,
  disabled,
  classes,
  waitText,
  waitHidden,
  hostCalls,
  setAnswer,
  release,
  joinVoice,
  voiceCalls,
  voicePlan,
  finishVoice,
  LIVEKIT,
} from './harness.mjs';

const env = await startEnvironment({ voiceDouble: true });
after(() => env.close());
afterEach(() => env.closePages());

const TEN_MINUTES = 600000;
const offer = (version) => ({ value: { version, notes: 'Smoother voice.' } });
const ready = (v) => `Version ${v} is ready. Press Update to install it — the launcher restarts in a few seconds.`;
const failed = (v) => `Could not install version ${v}. Press Update to try again, or download it from the website.`;

async function pendingLook(page) {
  return page.evaluate(() => ({
    pending: document.getElementById('check-updates').classList.contains('pending'),
    side: document.getElementById('check-updates-text').textContent,
    top: document.getElementById('update-now').hidden ? null : document.getElementById('update-now-text').textContent,
    bar: document.getElementById('update-bar').hidden ? null : document.getElementById('update-bar').textContent,
    overlay: !document.getElementById('update-overlay').hidden,
  }));
}

async function openInVoice(answers = {}) {
  await env.control('POST', '/reset');
  await env.control('POST', '/state/voice', { livekit: LIVEKIT });
  const page = await env.open({ token: true, answers });
  await joinVoice(page);
  return page;
}

test('an update found outside voice is installed at once, with the overlay up', async () => {
  await env.control('POST', '/reset');
  const page = await env.open({ answers: { check_update: offer('0.5.0') } });
  await waitHidden(page, 'update-overlay', false);
  assert.equal(await text(page, 'update-title'), 'Updating to version 0.5.0');
  assert.equal(
    await text(page, 'update-text'),
    'Downloading the new version. The launcher restarts by itself when it is done.',
  );
  assert.equal(await hidden(page, 'update-now'), true);
  assert.equal((await hostCalls(page, 'install_update')).length, 1);

  // While the install runs, checks and presses start nothing more.
  await page.clock.fastForward(TEN_MINUTES);
  await page.evaluate(() => document.getElementById('check-updates').click());
  assert.equal((await hostCalls(page, 'check_update')).length, 1);
  assert.equal((await hostCalls(page, 'install_update')).length, 1);
});

test('an install that does not happen brings back the pending state with the failure text', async () => {
  const cases = [
    { name: 'install fails', answer: { error: 'signature does not match' } },
    { name: 'nothing on offer any more', answer: { value: null } },
  ];
  for (const c of cases) {
    await env.control('POST', '/reset');
    const page = await env.open({ answers: { check_update: offer('0.5.0'), install_update: c.answer } });
    await waitText(page, 'update-bar', failed('0.5.0'));
    assert.deepEqual(
      await pendingLook(page),
      {
        pending: true,
        side: 'Update to 0.5.0',
        top: 'Update to 0.5.0',
        bar: failed('0.5.0'),
        overlay: false,
      },
      c.name,
    );
    assert.ok(!(await classes(page, 'update-bar')).includes('ok'));

    // Update tries again, and only once however often it is pressed.
    await setAnswer(page, 'install_update', { wait: true });
    await page.click('#update-now');
    await waitHidden(page, 'update-overlay', false);
    await page.evaluate(() => document.getElementById('check-updates').click());
    assert.equal((await hostCalls(page, 'install_update')).length, 2, c.name);
    assert.equal((await hostCalls(page, 'check_update')).length, 1, c.name);
    await release(page, 'install_update', null, 'download failed');
    await waitHidden(page, 'update-overlay', true);
    assert.equal(await text(page, 'update-bar'), failed('0.5.0'));
    await env.closePages();
  }
});

test('in voice an update waits; a check of none keeps it, a newer version replaces it', async () => {
  const page = await openInVoice();
  await setAnswer(page, 'check_update', offer('0.5.0'));
  await page.clock.fastForward(TEN_MINUTES);
  await waitText(page, 'update-bar', ready('0.5.0'));
  assert.deepEqual(await pendingLook(page), {
    pending: true,
    side: 'Update to 0.5.0',
    top: 'Update to 0.5.0',
    bar: ready('0.5.0'),
    overlay: false,
  });
  assert.equal(await text(page, 'voice-toggle'), 'Leave Voice');
  assert.deepEqual(await hostCalls(page, 'install_update'), []);
  assert.ok(!(await voiceCalls(page)).some(([op]) => op === 'disconnect'));

  await setAnswer(page, 'check_update', { value: null });
  await page.clock.fastForward(TEN_MINUTES);
  await poll(async () => (await hostCalls(page, 'check_update')).length === 3);
  assert.equal((await pendingLook(page)).side, 'Update to 0.5.0');

  await setAnswer(page, 'check_update', offer('0.5.1'));
  await page.clock.fastForward(TEN_MINUTES);
  await waitText(page, 'update-bar', ready('0.5.1'));
  assert.deepEqual(await pendingLook(page), {
    pending: true,
    side: 'Update to 0.5.1',
    top: 'Update to 0.5.1',
    bar: ready('0.5.1'),
    overlay: false,
  });
});

test('Update while in voice ends the call first, and a second press meanwhile installs nothing more', async () => {
  const page = await openInVoice();
  await setAnswer(page, 'check_update', offer('0.5.0'));
  await page.clock.fastForward(TEN_MINUTES);
  await waitText(page, 'update-bar', ready('0.5.0'));

  await voicePlan(page, { disconnect: 'wait' });
  await page.click('#update-now');
  await poll(async () => (await voiceCalls(page)).some(([op]) => op === 'disconnect'));
  assert.equal(await disabled(page, 'check-updates'), true);
  assert.equal(await disabled(page, 'update-now'), true);
  await page.evaluate(() => {
    document.getElementById('check-updates').click();
    document.getElementById('update-now').click();
  });
  assert.deepEqual(await hostCalls(page, 'install_update'), []);

  await finishVoice(page, 'disconnect');
  await waitHidden(page, 'update-overlay', false);
  assert.equal(await text(page, 'update-title'), 'Updating to version 0.5.0');
  assert.equal((await hostCalls(page, 'install_update')).length, 1);
  assert.equal(await text(page, 'voice-toggle'), 'Join Voice');
  const ptt = (await hostCalls(page, 'set_ptt_key')).map((c) => c.args.vk);
  assert.equal(ptt.at(-1), 0);
  const order = await page.evaluate(() =>
    window.__host.order.filter((n) => n === 'set_ptt_key' || n === 'install_update'),
  );
  assert.deepEqual(order.slice(-2), ['set_ptt_key', 'install_update']);
});

test('the first check after leaving voice installs the waiting update', async () => {
  const page = await openInVoice();
  await setAnswer(page, 'check_update', offer('0.5.0'));
  await page.clock.fastForward(TEN_MINUTES);
  await waitText(page, 'update-bar', ready('0.5.0'));
  await page.click('#voice-toggle');
  await waitText(page, 'voice-toggle', 'Join Voice');
  await page.clock.fastForward(TEN_MINUTES);
  await waitHidden(page, 'update-overlay', false);
  assert.equal((await hostCalls(page, 'install_update')).length, 1);
});

test('a check by hand says what it found; "latest" leaves after 4000 ms, a failure stays', async () => {
  await env.control('POST', '/reset');
  const page = await env.open();
  await page.click('#check-updates');
  await waitText(page, 'update-bar', 'You have the latest version.');
  assert.ok((await classes(page, 'update-bar')).includes('ok'));
  await page.clock.runFor(3900);
  assert.equal(await hidden(page, 'update-bar'), false);
  await page.clock.runFor(100);
  await waitHidden(page, 'update-bar', true);

  await setAnswer(page, 'check_update', { error: 'network unreachable' });
  await page.click('#check-updates');
  await waitText(page, 'update-bar', 'Could not check for updates.');
  assert.ok(!(await classes(page, 'update-bar')).includes('ok'));
  await page.clock.runFor(5000);
  assert.equal(await hidden(page, 'update-bar'), false);
});

test('a failing automatic check is silent', async () => {
  await env.control('POST', '/reset');
  const page = await env.open({ answers: { check_update: { error: 'network unreachable' } } });
  await page.clock.fastForward(TEN_MINUTES);
  await poll(async () => (await hostCalls(page, 'check_update')).length === 2);
  assert.deepEqual(await pendingLook(page), {
    pending: false,
    side: 'Check Updates',
    top: null,
    bar: null,
    overlay: false,
  });
});
