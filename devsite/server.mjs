#!/usr/bin/env node
// The development website: a stand-in for the community website on localhost, with a
// control interface for tests. Run it with `npm run devsite`, or import startDevsite.

import { mkdtempSync, realpathSync, rmSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { handleApi, isApiPath } from './api.mjs';
import { handleControl } from './control.mjs';
import { handleDownload } from './download.mjs';
import { BodyTooLarge, parseBody, readBody, send } from './http-util.mjs';
import { handleLink } from './link.mjs';
import { PackageSigner } from './minisign.mjs';
import { handlePage } from './pages.mjs';
import { DevsiteState } from './state.mjs';

async function handleSite(devsite, req, res) {
  const url = new URL(req.url, 'http://localhost');
  let body;
  try {
    body = parseBody(await readBody(req));
  } catch (error) {
    if (error instanceof BodyTooLarge)
      return send(res, 413, 'text/plain', 'request body too large\n', { connection: 'close' });
    throw error;
  }
  devsite.state.record({
    method: req.method,
    path: req.url,
    origin: req.headers.origin ?? null,
    authorization: req.headers.authorization !== undefined,
    body,
  });
  if (isApiPath(url.pathname)) return handleApi(devsite, req, res, url, body);
  if (handleLink(devsite, req, res, url)) return;
  if (await handleDownload(devsite, req, res, url)) return;
  handlePage(devsite, req, res, url);
}

// Runs a handler; an unexpected failure answers 500 and is reported on stderr.
function serve(devsite, handler) {
  return (req, res) => {
    handler(devsite, req, res).catch((error) => {
      if (!devsite.quiet) console.error(`devsite: ${req.method} ${req.url}: ${error.stack ?? error}`);
      send(res, 500, 'text/plain; charset=utf-8', `devsite error: ${error.message}\n`);
    });
  };
}

function trackSockets(server, sockets) {
  server.on('connection', (socket) => {
    sockets.add(socket);
    socket.on('close', () => sockets.delete(socket));
  });
}

function listen(server, port, host) {
  return new Promise((done, fail) => {
    server.once('error', fail);
    server.listen({ port, host, ipv6Only: host === '::1' }, () => {
      server.off('error', fail);
      done(server.address().port);
    });
  });
}

const NO_IPV6 = new Set(['EADDRNOTAVAIL', 'EAFNOSUPPORT', 'EINVAL']);

// Binds the website on 127.0.0.1 and, where the machine has it, on ::1, both on one
// port. With port 0 the port is picked on 127.0.0.1; if ::1 holds it already, try again.
async function listenLocalhost(makeServer, port) {
  for (let attempt = 0; ; attempt++) {
    const v4 = makeServer();
    const chosen = await listen(v4, port, '127.0.0.1');
    const v6 = makeServer();
    try {
      await listen(v6, chosen, '::1');
      return { port: chosen, servers: [v4, v6] };
    } catch (error) {
      if (NO_IPV6.has(error.code)) return { port: chosen, servers: [v4] };
      v4.close();
      if (error.code !== 'EADDRINUSE' || port !== 0 || attempt >= 10) throw error;
    }
  }
}

export async function startDevsite({ port = 3262, controlPort = 3263, quiet = false, livekit } = {}) {
  const workDir = mkdtempSync(join(tmpdir(), 'zorv-devsite-'));
  const timers = new Set();
  const sockets = new Set();
  const devsite = {
    quiet,
    state: new DevsiteState({ livekit }),
    signer: new PackageSigner(workDir),
    sleep: (ms) =>
      new Promise((done) => {
        const timer = setTimeout(() => {
          timers.delete(timer);
          done();
        }, ms);
        timers.add(timer);
      }),
  };

  const makeSite = () => {
    const server = createServer(serve(devsite, handleSite));
    trackSockets(server, sockets);
    return server;
  };
  const control = createServer(serve(devsite, handleControl));
  trackSockets(control, sockets);

  let site;
  try {
    site = await listenLocalhost(makeSite, port);
    controlPort = await listen(control, controlPort, '127.0.0.1');
  } catch (error) {
    site?.servers.forEach((s) => s.close());
    rmSync(workDir, { recursive: true, force: true });
    throw error;
  }

  // Stops both servers, drops open connections and waiting answers.
  async function close() {
    for (const timer of timers) clearTimeout(timer);
    timers.clear();
    const closing = [...site.servers, control].map((s) => new Promise((done) => s.close(done)));
    for (const socket of sockets) socket.destroy();
    await Promise.all(closing);
    rmSync(workDir, { recursive: true, force: true });
  }

  return {
    origin: `http://localhost:${site.port}`,
    controlOrigin: `http://127.0.0.1:${controlPort}`,
    port: site.port,
    controlPort,
    close,
  };
}

function parseArgs(argv, env) {
  const options = {
    port: 3262,
    controlPort: 3263,
    livekit: { url: env.LIVEKIT_URL ?? '', key: env.LIVEKIT_API_KEY ?? '', secret: env.LIVEKIT_API_SECRET ?? '' },
  };
  const flags = {
    '--port': (v) => (options.port = Number(v)),
    '--control-port': (v) => (options.controlPort = Number(v)),
    '--livekit-url': (v) => (options.livekit.url = v),
    '--livekit-key': (v) => (options.livekit.key = v),
    '--livekit-secret': (v) => (options.livekit.secret = v),
  };
  for (let i = 0; i < argv.length; i += 2) {
    const [name, value] = [argv[i], argv[i + 1]];
    if (!Object.hasOwn(flags, name) || value === undefined) throw new Error(`unknown or incomplete option ${name}`);
    flags[name](value);
  }
  for (const key of ['port', 'controlPort']) {
    if (!Number.isInteger(options[key]) || options[key] < 0 || options[key] > 65535) throw new Error(`bad ${key}`);
  }
  return options;
}

async function main() {
  let options;
  try {
    options = parseArgs(process.argv.slice(2), process.env);
  } catch (error) {
    console.error(
      `devsite: ${error.message}\nusage: node devsite/server.mjs [--port N] [--control-port N] [--livekit-url URL --livekit-key KEY --livekit-secret SECRET]`,
    );
    process.exit(2);
  }
  const devsite = await startDevsite(options);
  console.log(`devsite: website ${devsite.origin}  control ${devsite.controlOrigin}`);
  const stop = () => devsite.close().then(() => process.exit(0));
  process.once('SIGINT', stop);
  process.once('SIGTERM', stop);
}

if (process.argv[1] && realpathSync(resolve(process.argv[1])) === fileURLToPath(import.meta.url)) {
  main().catch((error) => {
    console.error(`devsite: ${error.message}`);
    process.exit(1);
  });
}
