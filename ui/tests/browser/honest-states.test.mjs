// What the page does not know it does not state: a website it cannot reach, and counts before
// their first answer.
import { test, after, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { startEnvironment, emit, hidden, holdAnswer, hostCalls, poll, text, waitHidden, waitText } from './harness.mjs';

const env = await startEnvironment();
after(() => env.close());
afterEach(() => env.closePages());

test('a website that cannot be reached is said so under the top bar until the next good status', async () => {
  const host = new URL(env.devsite.origin).hostname;
  for (const kind of ['down', 'slow', 'malformed']) {
    await env.control('POST', '/reset');
    await env.control('POST', '/fault', { route: 'GET /status', kind });
    // A slow answer holds start-up until the page's own time-out ends the request.
    const page = await env.open({ ready: kind !== 'slow' });
    if (kind === 'slow') {
      await poll(async () => (await env.apiLog()).some((r) => r.route === 'GET /status'), {
        what: 'the status request',
      });
      await page.clock.runFor(8001);
    }
    await waitText(
      page,
      'offline-bar',
      `Can't reach ${host}. Check your internet connection; the launcher tries again every 30 seconds.`,
    );
    assert.equal(await page.evaluate(() => document.getElementById('offline-bar').getAttribute('role')), 'status');
    assert.equal(await text(page, 'top-state'), 'Offline', kind);
    assert.equal(await text(page, 'inf-event'), '–', kind);

    await env.control('DELETE', '/fault');
    await page.clock.runFor(30000);
    await waitHidden(page, 'offline-bar');
    await waitText(page, 'inf-event', /^Pack hunt · /);
    await env.closePages();
  }
});

test('from a sign-in until their first answer the counts the website fills read "–"', async () => {
  await env.control('POST', '/reset');
  const page = await env.open();
  const card = await holdAnswer(page, 'GET /me');
  const overview = await holdAnswer(page, 'GET /dino');
  await page.click('#login');
  const { code } = await env.control('POST', '/code', {});
  await emit(page, 'login-result', { code, error: null });
  await card.asked;
  const counts = () =>
    page.evaluate(() =>
      ['dl-balance', 'dl-reward', 'sg-slots', 'sg-count', 'sg-prime', 'sg-points', 'st-storage'].map(
        (id) => document.getElementById(id).textContent,
      ),
    );
  assert.deepEqual(await counts(), ['–', '– Points', '–', '–', '–', '–', '–']);

  await card.release();
  await waitText(page, 'dl-balance', '12,345');
  await overview.asked;
  assert.deepEqual((await counts()).slice(2, 5), ['–', '–', '–'], 'storage counts wait for their own answer');
  await overview.release();
  await waitText(page, 'sg-slots', '2/3');
  assert.equal(await text(page, 'sg-count'), '2');
  assert.equal(await hidden(page, 'offline-bar'), true);
});

test('a 401 that ends the session says so until the next sign-in; a sign-out by the player does not', async () => {
  await env.control('POST', '/reset');
  const page = await env.open({ token: true });
  await waitHidden(page, 'who', false);
  await env.control('POST', '/fault', { route: 'GET /me', kind: 'status', status: 401, times: 1 });
  await page.click('#refresh');
  await waitText(page, 'login-note', 'Your session ended. Sign in again.');
  assert.equal(await hidden(page, 'login'), false);
  // Another call of the ended session changes nothing of it.
  await page.clock.runFor(30000);
  assert.equal(await text(page, 'login-note'), 'Your session ended. Sign in again.');
  await page.click('#login');
  await waitText(page, 'login-note', 'Sign in with Steam in your browser, then press «Approve».');
  await env.closePages();

  const own = await env.open({ token: true });
  await waitHidden(own, 'who', false);
  await own.click('#logout');
  await waitHidden(own, 'login', false);
  assert.equal(await hidden(own, 'login-note'), true);
});

test('while the page waits for the browser, "Open the sign-in page again" starts a new attempt', async () => {
  await env.control('POST', '/reset');
  const page = await env.open();
  assert.equal(await hidden(page, 'login-again'), true);
  await page.click('#login');
  await waitHidden(page, 'login-again', false);
  assert.equal(await text(page, 'login-again'), 'Open the sign-in page again');
  await page.click('#login-again');
  await page.click('#login-again');
  assert.equal((await hostCalls(page, 'begin_login')).length, 3);
  assert.equal(await text(page, 'login-note'), 'Sign in with Steam in your browser, then press «Approve».');

  // The newest attempt's answer ends the wait, and with it the link.
  const { code } = await env.control('POST', '/code', {});
  await emit(page, 'login-result', { code, error: null });
  await waitHidden(page, 'who', false);
  assert.equal(await hidden(page, 'login-again'), true);

  // An attempt the host cannot start leaves no link either; the button is back.
  await env.closePages();
  const failing = await env.open({ answers: { begin_login: { error: 'listen' } } });
  await failing.click('#login');
  await waitText(failing, 'login-note', 'Could not start the sign-in. Restart the launcher.');
  assert.equal(await hidden(failing, 'login-again'), true);
});
