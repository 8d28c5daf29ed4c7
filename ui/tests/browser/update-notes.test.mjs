// Updates say what changed and why they failed: the release notes in the overlay and the
// pending strip, five lines at most until "More", and each kind of failure in the player's words.
import { test, after, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { startEnvironment, hidden, hostCalls, release, text, until, waitHidden, waitText } from './harness.mjs';

const env = await startEnvironment();
after(() => env.close());
afterEach(() => env.closePages());

const LONG_NOTES = Array.from({ length: 9 }, (_, i) => `Change number ${i + 1}.`).join('\n');
const TRY_AGAIN = 'Press Update to try again, or download it from the website.';

// How many lines of text a notes box shows, and whether its "More" is offered.
const notesLook = (page, id) =>
  page.evaluate((box) => {
    const body = document.querySelector(`#${box} .release-notes`);
    const more = document.querySelector(`#${box} button`);
    const lineHeight = parseFloat(getComputedStyle(body).lineHeight);
    return { lines: Math.round(body.clientHeight / lineHeight), more: !more.hidden, text: body.textContent };
  }, id);

test('the overlay and the pending strip show the notes, five lines at most, the rest behind "More"', async () => {
  await env.control('POST', '/reset');
  const page = await env.open({
    answers: { check_update: { value: { version: '0.5.0', notes: LONG_NOTES } }, install_update: { wait: true } },
  });
  await waitHidden(page, 'update-overlay', false);
  assert.deepEqual(await notesLook(page, 'update-notes'), { lines: 5, more: true, text: LONG_NOTES });
  // Focus stays in the overlay while the install runs.
  await page.keyboard.press('Tab');
  assert.equal(
    await page.evaluate(() => document.getElementById('update-overlay').contains(document.activeElement)),
    true,
  );

  await release(page, 'install_update', null, 'download: the connection was reset');
  await waitHidden(page, 'pending-notes', false);
  assert.deepEqual(await notesLook(page, 'pending-notes'), { lines: 5, more: true, text: LONG_NOTES });
  await page.click('#pending-notes button');
  assert.deepEqual(await notesLook(page, 'pending-notes'), { lines: 9, more: false, text: LONG_NOTES });

  // Short notes need no "More"; an update without notes shows none.
  for (const [notes, shown] of [
    ['Smoother voice.', true],
    [null, false],
    ['   ', false],
  ]) {
    await env.closePages();
    const again = await env.open({
      answers: {
        check_update: { value: { version: '0.5.1', notes } },
        install_update: { error: 'installer: cannot start' },
      },
    });
    await waitText(again, 'update-bar', /0\.5\.1/);
    assert.equal(await hidden(again, 'pending-notes'), !shown, String(notes));
    if (shown) assert.deepEqual(await notesLook(again, 'pending-notes'), { lines: 1, more: false, text: notes });
  }
});

test('a failed install says which kind of failure it was and links the download page', async () => {
  const cases = [
    ['unreachable: request to http://localhost:3262/download/latest.json failed', 'the website could not be reached'],
    ['download: the connection was reset', 'the download broke off'],
    [
      'signature: the update package does not match its signature',
      'the package failed its signature check and was deleted',
    ],
    ['disk: cannot write the update package to /tmp/x', 'there is not enough disk space'],
    ['installer: cannot start: no memory', 'the installer could not start'],
  ];
  for (const [failure, why] of cases) {
    await env.control('POST', '/reset');
    const page = await env.open({
      answers: { check_update: { value: { version: '0.5.0', notes: null } }, install_update: { error: failure } },
    });
    await waitText(page, 'update-bar', `Could not install version 0.5.0: ${why}. ${TRY_AGAIN}`);
    assert.equal(await hidden(page, 'update-overlay'), true);
    await page.click('#update-bar button');
    await until(page, () => window.__host.calls.some((c) => c.name === 'open_link'));
    assert.deepEqual(
      (await hostCalls(page, 'open_link')).map((c) => c.args.url),
      [`${env.devsite.origin}/download`],
      failure,
    );
    await env.closePages();
  }
  // A failure of no kind keeps the one sentence for all.
  const page = await env.open({
    answers: {
      check_update: { value: { version: '0.5.0', notes: null } },
      install_update: { error: 'an update is already being installed' },
    },
  });
  await waitText(page, 'update-bar', `Could not install version 0.5.0. ${TRY_AGAIN}`);
  assert.equal(await text(page, 'update-bar'), `Could not install version 0.5.0. ${TRY_AGAIN}`);
});
