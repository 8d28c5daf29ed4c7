// What the end-to-end walk drives where no Windows launcher runs: Debian's Chromium with its
// DevTools protocol on a free loopback port, showing the page as the Windows build serves it
// (the browser tests' Windows page server and their double of the host behind the Windows
// bridge), against a development website of its own on a free port. Its sign-in does the host's
// part: a listener on a free loopback port, the link with a fresh state and proof opened in the
// "browser" (fetched, as a browser would load it), and "login-result" with the code that the
// listener's callback brings.
import { createHash, randomBytes } from 'node:crypto';
import { createServer } from 'node:http';
import { emit, release, startEnvironment } from '../../ui/tests/browser/harness.mjs';
import { freePort } from './ports.mjs';

export async function startStandIn() {
  const port = await freePort();
  const env = await startEnvironment({ windowsPage: true, browserFlags: [`--remote-debugging-port=${port}`] });
  // Loopback allowed to the page, as a developer build grants it through PermissionRequested.
  const page = await env.open({ answers: { begin_login: { wait: true } }, permissions: ['local-network-access'] });
  // The browser tests hold the page's time still; a launcher's page runs on real time.
  await page.clock.resume();
  const signIns = answerSignIns(page, env.devsite.origin);
  return {
    endpoint: `http://127.0.0.1:${port}`,
    devsite: env.devsite,
    async close() {
      await signIns.stop();
      await env.close();
    },
  };
}

const base64url = (bytes) => bytes.toString('base64url');

// Answers each begin_login the page calls, until stopped.
function answerSignIns(page, site) {
  const listeners = new Set();
  let stopped = false;
  const watching = (async () => {
    while (!stopped && !page.isClosed()) {
      const waiting = await page.evaluate(() => window.__host.waiting.begin_login?.length ?? 0).catch(() => 0);
      if (waiting) {
        listeners.add(await beginSignIn(page, site));
        await release(page, 'begin_login', null);
      }
      await new Promise((resolve) => setTimeout(resolve, 50));
    }
  })();
  return {
    async stop() {
      stopped = true;
      await watching;
      for (const listener of listeners) listener.close();
    },
  };
}

// One attempt: the listener, then the link page loaded as the browser loads it.
async function beginSignIn(page, site) {
  const state = randomBytes(24).toString('hex');
  const verifier = base64url(randomBytes(32));
  const challenge = base64url(createHash('sha256').update(verifier).digest());
  const listener = createServer((req, res) => {
    const url = new URL(req.url, 'http://127.0.0.1');
    const code = url.searchParams.get('code');
    if (url.pathname !== '/callback' || url.searchParams.get('state') !== state || !code) {
      res.writeHead(404).end();
      return;
    }
    res.writeHead(200, { 'content-type': 'text/html; charset=utf-8' }).end('<p>ZORV HOLD</p>');
    listener.close();
    emit(page, 'login-result', { code, error: null, code_verifier: verifier }).catch(() => {});
  });
  await new Promise((resolve) => listener.listen(0, '127.0.0.1', resolve));
  const { port } = listener.address();
  const link = `${site}/launcher/link?port=${port}&state=${state}&code_challenge=${challenge}&code_challenge_method=S256`;
  const opened = await fetch(link);
  if (!opened.ok) throw new Error(`the link page answered ${opened.status}`);
  return listener;
}
