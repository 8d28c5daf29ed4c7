// What one player's launcher costs the community website: requests (preflights apart) and
// bytes per minute in each view, with and without Access-Control-Max-Age on the preflights.
//
//   node bench/website-cost.mjs --engine chromium [--minutes 2]
//   node bench/website-cost.mjs --engine webkit [--minutes 2] [--build-dir build]
//
// The real page (ui/) with bench/cost_recorder.js before its scripts signs in (as an
// administrator, so every view is open) and walks the views in the table's order, `--minutes`
// each after 5 s of settling; in Chromium it also joins voice with the LiveKit double (Debian's
// WebKitGTK has no WebRTC, so its voice view is measured outside voice). A counting server in
// front of the development website answers the website's address and counts every request of
// the launcher per view: method, and the HTTP bytes both ways (request line, headers and body
// sent; status line, headers and body received). Both settings run side by side: the
// development website's preflight answers as they are (Access-Control-Max-Age 600) and with
// that header removed.
//
// Chromium: Debian's Chromium through playwright-core, the page served as the browser tests
// serve it (origin http://127.0.0.1:port, the website on http://localhost:port).
// WebKitGTK: the real launcher zorv-launcher-cost (cmake --build build --target
// zorv-launcher-cost), inside a private network namespace of its own per setting (so
// localhost:3262 is free), under Xvfb and a private D-Bus session, a fresh HOME each; its own
// update check (the host's request of /download/latest.json) is counted too.
import { spawn } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';

import { startDevsite } from '../devsite/server.mjs';
import { launchChromium, MEDIA_FLAGS } from '../ui/tests/browser/chromium.mjs';
import { startStaticServer } from '../ui/tests/browser/static-server.mjs';

const ROOT = fileURLToPath(new URL('..', import.meta.url));
const RECORDER = ['bench_ask.js', 'cost_recorder.js']
  .map((file) => readFileSync(new URL(file, import.meta.url), 'utf8'))
  .join('\n');
const KIT_DOUBLE = join(ROOT, 'ui/tests/browser/fixtures/voice/livekit-double.js');
const LIVEKIT = { url: 'ws://127.0.0.1:7880', key: 'devkey', secret: 'a-development-secret-of-32-chars' };
const VIEWS = ['home', 'daily', 'shop', 'storage', 'map', 'admin', 'voice'];
const SETTLE_MS = 5000;
const WEBSITE_PORT = 3262;
const RESULT_MARK = 'website-cost result: ';
const HOP_HEADERS = new Set(['connection', 'keep-alive', 'transfer-encoding', 'content-length', 'date']);

const argument = (name, fallback) => {
  const at = process.argv.indexOf(name);
  return at < 0 ? fallback : process.argv[at + 1];
};

// The HTTP bytes of a request as it arrived: request line, headers, body.
function requestBytes(req, body) {
  const headers = req.rawHeaders.reduce((sum, part, i) => sum + part.length + (i % 2 ? 4 : 0), 0);
  return `${req.method} ${req.url} HTTP/1.1\r\n`.length + headers + 2 + body.length;
}

// A server in front of the development website that counts the launcher's requests per view.
// `maxAge`: false removes Access-Control-Max-Age from the preflight answers.
async function startCountingSite({ website, control, maxAge, port = 0, host = '127.0.0.1', voice }) {
  const token = (await control('POST', '/session', { admin: true })).token;
  const phases = [];
  let current = null;
  let done;
  const finished = new Promise((resolve) => (done = resolve));
  const minutes = Number(argument('--minutes', 2));
  const plan = {
    token,
    settleMs: SETTLE_MS,
    viewMs: minutes * 60000,
    views: VIEWS.map((view) => ({ view, voice: view === 'voice' && voice })),
  };
  const bench = (req, res, url) => {
    if (url.pathname === '/__bench/phase') {
      const name = url.searchParams.get('name');
      if (current) current.ms = performance.now() - current.started;
      current = name ? { name, started: performance.now(), requests: {}, sent: 0, received: 0 } : null;
      if (current) phases.push(current);
    }
    if (url.pathname === '/__bench/done') done();
    res.writeHead(200, {
      'content-type': 'application/json',
      'access-control-allow-origin': '*',
      'cache-control': 'no-store',
    });
    res.end(JSON.stringify(url.pathname === '/__bench/plan' ? plan : {}));
  };
  const server = createServer(async (req, res) => {
    const url = new URL(req.url, 'http://x');
    if (url.pathname.startsWith('/__bench/')) return bench(req, res, url);
    const chunks = [];
    for await (const chunk of req) chunks.push(chunk);
    const body = Buffer.concat(chunks);
    const headers = { ...req.headers };
    delete headers.host;
    const upstream = await fetch(website + req.url, {
      method: req.method,
      headers,
      body: body.length ? body : undefined,
      redirect: 'manual',
    });
    const answerHeaders = Object.fromEntries([...upstream.headers].filter(([name]) => !HOP_HEADERS.has(name)));
    if (!maxAge) delete answerHeaders['access-control-max-age'];
    const answer = Buffer.from(await upstream.arrayBuffer());
    res.writeHead(upstream.status, {
      ...(upstream.status === 204 ? {} : { 'content-length': answer.length }),
      ...answerHeaders,
    });
    res.end(answer);
    if (!current) return;
    const kind = req.method === 'OPTIONS' ? 'preflight' : `${req.method} ${url.pathname.replace('/api/launcher', '')}`;
    current.requests[kind] = (current.requests[kind] ?? 0) + 1;
    current.sent += requestBytes(req, body);
    // The header block exactly as Node wrote it.
    current.received += String(res._header ?? '').length + answer.length;
  });
  await new Promise((resolve) => server.listen(port, host, resolve));
  return {
    origin: `http://localhost:${server.address().port}`,
    finished,
    phases,
    close: () => {
      server.closeAllConnections();
      return new Promise((resolve) => server.close(resolve));
    },
  };
}

// The development website on free ports, and `control(method, path, body)`, which steers it
// through its control interface and answers the parsed reply.
async function startSteeredDevsite() {
  const devsite = await startDevsite({ port: 0, controlPort: 0, quiet: true });
  const control = (method, path, body) =>
    fetch(devsite.controlOrigin + path, {
      method,
      headers: { 'content-type': 'application/json' },
      body: body && JSON.stringify(body),
    }).then((r) => r.json());
  return { devsite, control };
}

// Both settings in one Chromium, each in its own context against its own counting server.
async function runChromium() {
  const { devsite, control } = await startSteeredDevsite();
  await control('POST', '/state/voice', { livekit: LIVEKIT });
  const browser = await launchChromium(MEDIA_FLAGS);
  const runs = [];
  try {
    for (const maxAge of [true, false]) {
      const site = await startCountingSite({ website: devsite.origin, control, maxAge, voice: true });
      const pages = await startStaticServer({
        site: site.origin,
        extraFiles: { '/vendor/livekit-client.umd.js': KIT_DOUBLE },
      });
      const context = await browser.newContext({ viewport: { width: 1100, height: 700 } });
      const page = await context.newPage();
      await page.addInitScript(
        ({ origin }) => {
          globalThis.__costBench = origin;
          window.zorvHost = {
            invoke: (name) =>
              name === 'site_url' ? Promise.resolve(origin) : Promise.reject(new Error('not in the launcher')),
            listen: () => Promise.resolve(),
          };
        },
        { origin: site.origin },
      );
      await page.addInitScript({ content: RECORDER });
      await page.goto(`${pages.origin}/`);
      runs.push({ maxAge, site, close: async () => (await context.close(), await pages.close(), await site.close()) });
    }
    await Promise.all(runs.map((run) => run.site.finished));
    return runs.map(({ maxAge, site }) => ({ maxAge, phases: site.phases }));
  } finally {
    for (const run of runs) await run.close();
    await browser.close();
    await devsite.close();
  }
}

// Starts Xvfb on a free display; answers [process, display name].
function startXvfb() {
  return new Promise((resolve, reject) => {
    const xvfb = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1600x1000x24', '-nolisten', 'tcp'], {
      stdio: ['ignore', 'ignore', 'ignore', 'pipe'],
    });
    xvfb.stdio[3].once('data', (data) => resolve([xvfb, `:${String(data).trim()}`]));
    xvfb.once('exit', () => reject(new Error('Xvfb did not start')));
  });
}

// One setting in the real launcher; this process runs inside its own network namespace.
async function runWebkitInside(maxAge) {
  const program = join(argument('--build-dir', join(ROOT, 'build')), 'zorv-launcher-cost');
  const { devsite, control } = await startSteeredDevsite();
  // Both loopback addresses: localhost may resolve to either.
  const site = await startCountingSite({
    website: devsite.origin,
    control,
    maxAge,
    port: WEBSITE_PORT,
    host: '::',
    voice: false,
  });
  const [xvfb, display] = await startXvfb();
  const home = mkdtempSync(join(tmpdir(), 'website-cost-'));
  const launcher = spawn(program, [], {
    env: { ...process.env, HOME: home, DISPLAY: display },
    cwd: home,
    stdio: 'ignore',
  });
  try {
    await site.finished;
    return { maxAge, phases: site.phases };
  } finally {
    launcher.kill('SIGTERM');
    await new Promise((resolve) => (launcher.exitCode === null ? launcher.once('exit', resolve) : resolve()));
    xvfb.kill('SIGTERM');
    rmSync(home, { recursive: true, force: true });
    await site.close();
    await devsite.close();
  }
}

// Both settings side by side, each in a namespace of its own: this script again, inside.
function runWebkit() {
  const program = join(argument('--build-dir', join(ROOT, 'build')), 'zorv-launcher-cost');
  if (!existsSync(program)) throw new Error(`${program} is missing: cmake --build build --target zorv-launcher-cost`);
  const inside = (maxAge) =>
    new Promise((resolve, reject) => {
      const shell = 'ip link set lo up && ip addr add 127.0.0.2/8 dev lo && exec dbus-run-session -- "$@"';
      const child = spawn(
        'unshare',
        [
          '--net',
          '--',
          'sh',
          '-c',
          shell,
          'sh',
          process.execPath,
          fileURLToPath(import.meta.url),
          ...process.argv.slice(2),
          '--inside',
          String(maxAge),
        ],
        {
          stdio: ['ignore', 'pipe', 'inherit'],
        },
      );
      let out = '';
      child.stdout.on('data', (data) => (out += data));
      // The session's services write to the same output: the result is the line marked as such.
      const result = () =>
        JSON.parse(
          out
            .split('\n')
            .find((line) => line.startsWith(RESULT_MARK))
            .slice(RESULT_MARK.length),
        );
      child.once('exit', (code) =>
        code === 0 ? resolve(result()) : reject(new Error(`the WebKitGTK run exited with ${code}`)),
      );
    });
  return Promise.all([inside(true), inside(false)]);
}

// Per view: requests and preflights per minute, and kilobytes per minute both ways.
function table(runs, engine) {
  const lines = [
    `${engine}: per player and minute, in each view`,
    '',
    '| view | Max-Age | requests | preflights | KB sent | KB received |',
    '|---|---|---|---|---|---|',
  ];
  const names = runs[0].phases.map((phase) => phase.name);
  for (const name of names) {
    for (const { maxAge, phases } of runs) {
      const phase = phases.find((p) => p.name === name);
      const perMinute = (value) => (value * 60000) / phase.ms;
      const preflights = phase.requests.preflight ?? 0;
      const requests = Object.values(phase.requests).reduce((a, b) => a + b, 0) - preflights;
      lines.push(
        `| ${name} | ${maxAge ? '600' : 'none'} | ${perMinute(requests).toFixed(1)} | ${perMinute(preflights).toFixed(1)} | ${(perMinute(phase.sent) / 1000).toFixed(1)} | ${(perMinute(phase.received) / 1000).toFixed(1)} |`,
      );
    }
  }
  lines.push('', 'requests by kind (whole view, both settings):');
  for (const { maxAge, phases } of runs)
    for (const phase of phases)
      lines.push(
        `  ${phase.name} ${maxAge ? '600' : 'none'} over ${(phase.ms / 1000).toFixed(0)} s: ${JSON.stringify(phase.requests)}`,
      );
  return lines.join('\n');
}

const inside = argument('--inside', null);
if (inside !== null) {
  process.stdout.write(`\n${RESULT_MARK}${JSON.stringify(await runWebkitInside(inside === 'true'))}\n`);
} else {
  const engine = argument('--engine', 'chromium');
  const runs = engine === 'webkit' ? await runWebkit() : await runChromium();
  console.log(table(runs, engine === 'webkit' ? 'WebKitGTK (the real launcher)' : 'Chromium'));
}
