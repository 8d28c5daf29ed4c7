// The launcher page as the Windows build serves it to WebView2: under https://zorv.localhost,
// every file answered with the status, headers and policy of the Windows page server (through
// serve_windows_page, built from the host's core), the host reached through the Windows bridge
// script over a double of window.chrome.webview, against the development website on its own
// loopback port. The policy is that of a developer build for that website. Every flow runs as
// WebView2 runs today, with Chromium's Local Network Access checks off, and again with them on, as
// a developer build meets them once WebView2 enforces them: then the page reaches the website on
// loopback only with the permission that the developer build grants.
import { test, after, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { MEDIA_FLAGS } from './chromium.mjs';
import {
  startEnvironment,
  hostCalls,
  emit,
  nav,
  joinVoice,
  pttKeys,
  text,
  hidden,
  waitText,
  waitHidden,
  LIVEKIT,
} from './harness.mjs';

const ORIGIN = 'https://zorv.localhost';
const KIT = '/vendor/livekit-client.umd.js';
const LOOPBACK_REFUSED = 'Permission was denied for this request to access the `loopback` address space';

// WebView2's default today; the checks are on in Chromium 156 itself.
const today = await startEnvironment({
  windowsPage: true,
  kitDouble: true,
  browserFlags: ['--disable-features=LocalNetworkAccessChecks', ...MEDIA_FLAGS],
});
const enforced = await startEnvironment({ windowsPage: true, kitDouble: true, browserFlags: MEDIA_FLAGS });
after(() => Promise.all([today.close(), enforced.close()]));
const MODES = [
  { mode: 'Local Network Access off', env: today, permissions: [] },
  // What the developer build grants its page through PermissionRequested.
  { mode: 'Local Network Access on, loopback granted', env: enforced, permissions: ['local-network-access'] },
];

// Pages that must run clean: nothing refused by the policy, thrown, or logged as an error.
const watched = [];
afterEach(async () => {
  try {
    for (const page of watched.splice(0)) {
      assert.deepEqual(await page.evaluate(() => window.__violations), [], 'policy violations');
      assert.deepEqual(page.errors, [], 'page errors');
      assert.deepEqual(consoleFaults(page), [], 'console');
    }
  } finally {
    await today.closePages();
    await enforced.closePages();
  }
});

async function openClean(env, options) {
  const page = await env.open(options);
  watched.push(page);
  return page;
}

// What the page logged that tells of a refused or degraded request: every error, and every
// warning but Chromium's note on the development website's pictures, which come over plain http
// from loopback (potentially trustworthy: they load as they are, checked below).
function consoleFaults(page) {
  const picture = /^warning: Mixed Content: .* requested an insecure element 'http:\/\/localhost:\d+\/img\//;
  return page.consoleLines.filter(
    (line) => line.startsWith('error:') || (line.startsWith('warning:') && !picture.test(line)),
  );
}

for (const { mode, env, permissions } of MODES) {
  const open = (options = {}) => openClean(env, { permissions, ...options });

  test(`${mode}: the page is a secure context under the Windows origin; its modules run under the policy and the bridge is the Windows one`, async () => {
    await env.control('POST', '/reset');
    const page = await open();
    assert.equal(env.pages.origin, ORIGIN);
    assert.deepEqual(await page.evaluate(() => ({ origin: location.origin, secure: isSecureContext })), {
      origin: ORIGIN,
      secure: true,
    });
    await waitText(page, 'top-state', 'Online');
    // Every file the page asked for was the page server's own, the modules of each view among them.
    assert.ok(page.served.length > 10);
    assert.deepEqual(
      page.served.filter((s) => s.status !== 200),
      [],
    );
    for (const path of ['/', '/app.js', '/views/home.js', '/views/admin.js']) {
      assert.ok(
        page.served.some((s) => s.path === path),
        path,
      );
    }
    // The voice kit waits for the first join.
    assert.ok(!page.served.some((s) => s.path === KIT), KIT);

    // The policy the page server sent is in force: an inline script is refused and reported.
    await page.evaluate(() => {
      const inline = document.createElement('script');
      inline.textContent = 'window.__inlineRan = true';
      document.head.append(inline);
    });
    assert.equal(await page.evaluate(() => window.__inlineRan), undefined);
    assert.deepEqual(await page.evaluate(() => window.__violations.splice(0)), ['script-src-elem inline']);
    page.consoleLines = page.consoleLines.filter((line) => !line.startsWith('error: Executing inline script violates'));

    // window.zorvHost is the one the Windows bridge script defines, frozen, over chrome.webview.
    assert.deepEqual(
      await page.evaluate(() => {
        const own = Object.getOwnPropertyDescriptor(window, 'zorvHost');
        return { writable: own.writable, frozen: Object.isFrozen(own.value) };
      }),
      { writable: false, frozen: true },
    );
    assert.deepEqual(
      (await hostCalls(page)).map((c) => c.name),
      ['site_url', 'notify', 'check_update'],
    );
  });

  test(`${mode}: signing in through the browser trades the code with the website from the Windows origin`, async () => {
    await env.control('POST', '/reset');
    const page = await open();
    await page.click('#login');
    await waitText(page, 'login-note', 'Sign in with Steam in your browser, then press «Approve».');
    assert.equal((await hostCalls(page, 'begin_login')).length, 1);

    const { code } = await env.control('POST', '/code');
    await env.control('DELETE', '/log');
    await emit(page, 'login-result', { code, error: null });
    await waitText(page, 'hero-name', 'Temuujin_MN');
    assert.equal(await hidden(page, 'logout'), false);
    // The avatar comes from the website over http on loopback and is drawn.
    await waitText(page, 'user-name', 'Temuujin_MN');
    assert.ok(await page.evaluate(() => document.getElementById('avatar').naturalWidth > 0));

    const log = (await env.control('GET', '/log')).filter((r) => r.path.startsWith('/api/launcher/'));
    const exchange = log.find((r) => r.method === 'POST' && r.path === '/api/launcher/token');
    assert.deepEqual(exchange.body, { code });
    assert.ok(
      log.some((r) => r.method === 'OPTIONS'),
      'the JSON exchange is preflighted',
    );
    assert.deepEqual([...new Set(log.map((r) => r.origin))], [ORIGIN]);
  });

  test(`${mode}: every view loads from the website, and a claim posts to it`, async () => {
    await env.control('POST', '/reset');
    const page = await open({ token: 'admin' });
    const views = [
      ['home', 'st-points', '12,345'],
      ['daily', 'dl-reward', '+50 Points'],
      ['storage', 'sg-slots', '2/3'],
      ['map', 'marker-label', 'Allosaurus'],
      ['shop', 'vip-current', /^Your package: Gold · \+50% growth/],
      ['voice', 'voice-state', 'Off'],
      ['admin', 'ad-count', '· 6'],
    ];
    for (const [view, id, expected] of views) {
      await nav(page, view);
      await waitHidden(page, `view-${view}`, false);
      await waitText(page, id, expected);
    }
    // The map's picture is the website's too.
    assert.ok(
      await page.evaluate(() => [...document.querySelectorAll('#view-map img')].some((img) => img.naturalWidth > 0)),
    );

    await nav(page, 'daily');
    await page.click('#daily');
    await waitText(page, 'dl-status', 'Claimed today');
    const claims = (await env.apiLog()).filter((r) => r.route === 'POST /daily');
    assert.equal(claims.length, 1);
    assert.equal(claims[0].authorization, true);
  });

  test(`${mode}: an update on offer is installed with the overlay up; a failed install says why`, async () => {
    const failed = 'Could not install version 0.5.0. Press Update to try again, or download it from the website.';
    await env.control('POST', '/reset');
    const offer = { value: { version: '0.5.0', notes: 'Smoother voice.' } };
    const installing = await open({ answers: { check_update: offer } });
    await waitHidden(installing, 'update-overlay', false);
    assert.equal(await text(installing, 'update-title'), 'Updating to version 0.5.0');
    assert.deepEqual(await hostCalls(installing, 'install_update'), [{ name: 'install_update', args: {} }]);

    const refused = await open({
      answers: { check_update: offer, install_update: { error: 'signature does not match' } },
    });
    await waitText(refused, 'update-bar', failed);
    assert.equal(await hidden(refused, 'update-overlay'), true);
    assert.equal(await text(refused, 'update-now-text'), 'Update to 0.5.0');
  });

  test(`${mode}: voice joins through the page's own voice module and the stand-in kit; push-to-talk opens the microphone`, async () => {
    await env.control('POST', '/reset');
    await env.control('POST', '/state/voice', { livekit: LIVEKIT });
    const page = await open({ token: true });
    await joinVoice(page);
    await waitText(page, 'voice-state', 'Connected · hold your key to talk');
    assert.deepEqual(
      page.served.filter((s) => s.path === KIT).map((s) => s.status),
      [200],
      'the kit, from the page server',
    );
    assert.deepEqual(await pttKeys(page), [5]);
    const joined = await page.evaluate(() => {
      const room = window.kitDouble.room;
      return { url: room.connectCalls[0].url, token: room.connectCalls[0].token, state: room.state };
    });
    assert.equal(joined.url, LIVEKIT.url);
    assert.match(joined.token, /^[\w-]+\.[\w-]+\.[\w-]+$/);
    assert.equal(joined.state, 'connected');
    const microphoneMuted = () =>
      page.evaluate(() => window.kitDouble.room.localParticipant.getTrackPublication('microphone').track.isMuted);
    assert.equal(await microphoneMuted(), true);

    await emit(page, 'ptt', true);
    await waitText(page, 'voice-state', 'Talking');
    assert.equal(await microphoneMuted(), false);
    await emit(page, 'ptt', false);
    await waitText(page, 'voice-state', 'Connected · hold your key to talk');
    assert.equal(await microphoneMuted(), true);
  });
}

test('a policy that does not name the running website is refused, and the console shows it', async () => {
  await today.control('POST', '/reset');
  const page = await today.open({ token: true, policySite: 'http://localhost:3262' });
  await waitText(page, 'top-state', 'Offline');
  const violations = await page.evaluate(() => window.__violations);
  assert.ok(
    violations.some((v) => v.startsWith(`connect-src ${today.devsite.origin}/api/launcher/`)),
    violations.join('\n'),
  );
  assert.ok(
    consoleFaults(page).some((line) => line.includes('violates the following Content Security Policy directive')),
  );
  assert.deepEqual(await today.apiLog(), []);
});

test('with Local Network Access on and no permission, every request to the website on loopback is refused', async () => {
  await enforced.control('POST', '/reset');
  const page = await enforced.open({ token: true });
  await waitText(page, 'top-state', 'Offline');
  assert.ok(
    consoleFaults(page).some((line) => line.includes(LOOPBACK_REFUSED)),
    consoleFaults(page).join('\n'),
  );
  assert.deepEqual(await enforced.apiLog(), []);
});
