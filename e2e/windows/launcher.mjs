// The Windows launcher as the end-to-end walk drives it: the developer build, started with its
// web view's DevTools protocol on a free loopback port. WebView2 reads the browser's extra
// arguments from WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS.
import { spawn, spawnSync } from 'node:child_process';
import path from 'node:path';
import { poll } from '../../ui/tests/browser/harness.mjs';
import { freePort } from './ports.mjs';

// The argument the launcher gives its web view itself, repeated: the variable may take the place
// of the arguments a program passes rather than add to them.
const LAUNCHER_ARGUMENTS = '--disable-features=WebRtcHideLocalIpsWithMdns';

export async function startLauncher(program) {
  const port = await freePort();
  const child = spawn(path.resolve(program), [], {
    env: {
      ...process.env,
      WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS: `--remote-debugging-port=${port} ${LAUNCHER_ARGUMENTS}`,
    },
    stdio: 'inherit',
  });
  let ended = null;
  child.on('exit', (code, signal) => (ended = `the launcher ended (${signal ?? code})`));
  child.on('error', (error) => (ended = `the launcher did not start: ${error.message}`));
  const endpoint = `http://127.0.0.1:${port}`;
  await poll(
    async () => {
      if (ended) throw new Error(ended);
      return fetch(`${endpoint}/json/version`).then(
        (answer) => answer.ok,
        () => false,
      );
    },
    { timeout: 60000, what: "the launcher's web view to answer the DevTools protocol" },
  );
  return {
    endpoint,
    // The window and the web view's processes with it.
    async close() {
      if (ended) return;
      spawnSync('taskkill', ['/T', '/F', '/PID', String(child.pid)]);
    },
  };
}
