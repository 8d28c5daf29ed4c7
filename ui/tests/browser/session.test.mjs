// Signing in through the browser, signing out, and the website client's rules for 400 and 401.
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
  emit,
  stored,
  nav,
} from './harness.mjs';

const env = await startEnvironment();
after(() => env.close());
afterEach(() => env.closePages());

const LOGIN_ERRORS = {
  timeout: 'Sign-in timed out. Please try again.',
  listen: 'Could not start the sign-in. Restart the launcher.',
  exchange: 'Sign-in was not confirmed. Please try again.',
};

async function signedOutLook(page) {
  return page.evaluate(() => ({
    login: document.getElementById('login').hidden,
    who: document.getElementById('who').hidden,
    logout: document.getElementById('logout').hidden,
    auth: [...document.querySelectorAll('[data-auth]')].every((n) => n.hidden),
    signin: [...document.querySelectorAll('[data-signin]')].every((n) => !n.hidden),
  }));
}
const SIGNED_OUT = { login: false, who: true, logout: true, auth: true, signin: true };

test('a browser sign-in trades the code for a token and shows the player', async () => {
  await env.control('POST', '/reset');
  const page = await env.open();
  await page.click('#login');
  await waitText(page, 'login-note', 'Sign in with Steam in your browser, then press «Approve».');
  assert.ok((await classes(page, 'login-note')).includes('ok'));
  assert.equal(await disabled(page, 'login'), true);
  assert.equal((await hostCalls(page, 'begin_login')).length, 1);

  const { code } = await env.control('POST', '/code');
  await env.control('DELETE', '/log');
  await emit(page, 'login-result', { code, error: null });
  await waitText(page, 'hero-name', 'Temuujin_MN');
  assert.equal(await hidden(page, 'login-note'), true);
  assert.equal(await disabled(page, 'login'), false);
  assert.equal(await hidden(page, 'who'), false);
  assert.equal(await hidden(page, 'login'), true);
  assert.equal(await hidden(page, 'logout'), false);
  assert.ok(await stored(page, 'zorv.token'));

  const log = await env.apiLog();
  const exchange = log.find((r) => r.route === 'POST /token');
  assert.deepEqual(exchange.body, { code });
  assert.equal(exchange.authorization, false);
  assert.equal(log.find((r) => r.route === 'GET /me').authorization, true);
});

// RFC 7636, appendix B.
const VERIFIER = 'dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk';
const CHALLENGE = 'E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM';

test('a code whose trade fails leaves the sign-in open for the browser, whose code is traded with the verifier', async () => {
  await env.control('POST', '/reset');
  const page = await env.open();
  await page.click('#login');
  await waitText(page, 'login-note', 'Sign in with Steam in your browser, then press «Approve».');
  // Another program's code, bound to another challenge, comes first.
  const { code: foreign } = await env.control('POST', '/code', { challenge: 'x'.repeat(43) });
  const { code: genuine } = await env.control('POST', '/code', { challenge: CHALLENGE });
  await env.control('DELETE', '/log');

  await emit(page, 'login-result', { code: foreign, error: null, code_verifier: VERIFIER });
  // Refused (400): the button comes back once the answer is in, and nothing is stored.
  await poll(async () => !(await disabled(page, 'login')), { what: 'the first trade to end' });
  assert.equal(await stored(page, 'zorv.token'), null);
  assert.deepEqual(await signedOutLook(page), SIGNED_OUT);

  await emit(page, 'login-result', { code: genuine, error: null, code_verifier: VERIFIER });
  await waitText(page, 'hero-name', 'Temuujin_MN');
  const token = await stored(page, 'zorv.token');
  assert.ok(token);
  const trades = (await env.apiLog()).filter((r) => r.route === 'POST /token');
  assert.deepEqual(
    trades.map((r) => r.body),
    [
      { code: foreign, code_verifier: VERIFIER },
      { code: genuine, code_verifier: VERIFIER },
    ],
  );

  // Signed in: a further code of the same sign-in is not traded.
  await page.evaluate(() => {
    window.__fetched = [];
    const fetchBefore = window.fetch;
    window.fetch = (url, ...rest) => {
      window.__fetched.push(String(url));
      return fetchBefore(url, ...rest);
    };
  });
  const { code: later } = await env.control('POST', '/code');
  await emit(page, 'login-result', { code: later, error: null, code_verifier: VERIFIER });
  assert.deepEqual(await page.evaluate(() => window.__fetched.filter((u) => u.endsWith('/token'))), []);
  assert.equal(await stored(page, 'zorv.token'), token);
});

test('each failed sign-in shows its text and leaves the page signed out', async () => {
  const cases = [
    { name: 'the host cannot start it', beginFails: true, text: LOGIN_ERRORS.listen },
    { name: 'timed out', payload: { code: null, error: 'timeout' }, text: LOGIN_ERRORS.timeout },
    { name: 'listener failed', payload: { code: null, error: 'listen' }, text: LOGIN_ERRORS.listen },
    { name: 'unknown error', payload: { code: null, error: 'constructor' }, text: LOGIN_ERRORS.exchange },
    { name: 'no payload', payload: null, text: LOGIN_ERRORS.exchange },
    {
      name: 'token answered 401',
      payload: 'code',
      fault: { route: 'POST /token', kind: 'status', status: 401 },
      text: LOGIN_ERRORS.exchange,
    },
    {
      name: 'token answered 500',
      payload: 'code',
      fault: { route: 'POST /token', kind: 'status', status: 500 },
      text: LOGIN_ERRORS.exchange,
    },
    {
      name: 'website down',
      payload: 'code',
      fault: { route: 'POST /token', kind: 'down' },
      text: LOGIN_ERRORS.exchange,
    },
    {
      name: 'answer is not JSON',
      payload: 'code',
      fault: { route: 'POST /token', kind: 'malformed' },
      text: LOGIN_ERRORS.exchange,
    },
    // Answers without a token store nothing and clear the note.
    { name: 'code refused with 400', payload: { code: 'not-a-code', error: null }, text: '' },
    { name: 'answer without token', payload: 'code', fault: { route: 'POST /token', kind: 'missing' }, text: '' },
  ];
  for (const c of cases) {
    await env.control('POST', '/reset');
    if (c.fault) await env.control('POST', '/fault', c.fault);
    const page = await env.open({ answers: c.beginFails ? { begin_login: { error: 'listen' } } : {} });
    await page.click('#login');
    if (c.beginFails) {
      await waitText(page, 'login-note', c.text);
    } else {
      const payload =
        c.payload === 'code' ? { code: (await env.control('POST', '/code')).code, error: null } : c.payload;
      await emit(page, 'login-result', payload);
      if (c.text) await waitText(page, 'login-note', c.text);
      else await waitHidden(page, 'login-note', true);
    }
    assert.equal(await text(page, 'login-note'), c.text, c.name);
    assert.ok(!(await classes(page, 'login-note')).includes('ok'), c.name);
    assert.equal(await disabled(page, 'login'), false, c.name);
    assert.equal(await stored(page, 'zorv.token'), null, c.name);
    assert.deepEqual(await signedOutLook(page), SIGNED_OUT, c.name);
    await env.closePages();
  }
});

test('a 401 to a call made by a timer signs out, and the admin view gives way to home', async () => {
  await env.control('POST', '/reset');
  const page = await env.open({ token: 'admin', storage: { 'zorv.view': 'admin' } });
  await waitHidden(page, 'view-admin', false);
  await env.control('POST', '/fault', { route: 'GET /me', kind: 'status', status: 401 });
  await page.clock.runFor(120000);
  await waitHidden(page, 'view-home', false);
  assert.deepEqual(await signedOutLook(page), SIGNED_OUT);
  assert.equal(await hidden(page, 'nav-admin'), true);
  assert.equal(await stored(page, 'zorv.token'), null);
  assert.equal(await text(page, 'hero-name'), 'Survivor');
  assert.equal(await text(page, 'st-points'), '–');
  assert.equal(await text(page, 'dino-list'), '');
  assert.equal(await stored(page, 'zorv.view'), 'home');
});

test('a 400 answer reaches the caller as data and keeps the session', async () => {
  await env.control('POST', '/reset');
  await env.control('POST', '/state/daily', { queue: ['claimed'] });
  const page = await env.open({ token: true, storage: { 'zorv.view': 'daily' } });
  const token = await stored(page, 'zorv.token');
  await page.click('#daily');
  await waitText(page, 'daily-note', 'You already claimed today. Come back tomorrow.');
  assert.equal(await stored(page, 'zorv.token'), token);
  assert.equal(await hidden(page, 'who'), false);
});

test('signing out tells the website, forgets the token, and leaves only the admin view', async () => {
  const cases = [
    { view: 'admin', after: 'home', fault: null },
    { view: 'storage', after: 'storage', fault: null },
    { view: 'daily', after: 'daily', fault: { route: 'POST /logout', kind: 'down' } },
  ];
  for (const c of cases) {
    await env.control('POST', '/reset');
    if (c.fault) await env.control('POST', '/fault', c.fault);
    const page = await env.open({ token: 'admin', storage: { 'zorv.view': c.view } });
    await waitHidden(page, `view-${c.view}`, false);
    await env.control('DELETE', '/log');
    await page.click('#logout');
    await waitHidden(page, 'login', false);
    assert.deepEqual(await signedOutLook(page), SIGNED_OUT, c.view);
    assert.equal(await stored(page, 'zorv.token'), null);
    assert.equal(await hidden(page, `view-${c.after}`), false, c.view);
    const logout = (await env.apiLog()).find((r) => r.route === 'POST /logout');
    assert.equal(logout.authorization, true);
    await env.closePages();
  }
});

test('a stored token signs the player in again at start without any browser step', async () => {
  await env.control('POST', '/reset');
  const page = await env.open({ token: true });
  await waitText(page, 'user-name', 'Temuujin_MN');
  assert.equal(await hidden(page, 'login'), true);
  assert.deepEqual(await hostCalls(page, 'begin_login'), []);
  await nav(page, 'storage');
  await poll(async () => (await env.apiLog()).some((r) => r.route === 'GET /dino'));
});
