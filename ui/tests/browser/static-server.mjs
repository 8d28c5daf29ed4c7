// Serves ui/ on a free loopback port the way the launcher serves its compiled-in page:
// the same content types and, on HTML, the same kind of Content-Security-Policy, so a
// page that only works without the policy fails here too.
import { createServer } from 'node:http';
import { readFile } from 'node:fs/promises';
import { extname, join, normalize, sep } from 'node:path';
import { fileURLToPath } from 'node:url';

const ROOT = fileURLToPath(new URL('../../../', import.meta.url));
const UI_DIR = join(ROOT, 'ui');
// The kit is taken from npm at build time and never committed, so serve it from node_modules.
const VENDOR = {
  '/vendor/livekit-client.umd.js': join(ROOT, 'node_modules/livekit-client/dist/livekit-client.umd.js'),
};
const TYPES = {
  '.html': 'text/html',
  '.css': 'text/css',
  '.js': 'text/javascript',
  '.mjs': 'text/javascript',
  '.json': 'application/json',
  '.jpg': 'image/jpeg',
  '.png': 'image/png',
  '.svg': 'image/svg+xml',
};

export function pagePolicy(site) {
  return [
    "default-src 'self'",
    `img-src 'self' data: https: ${site}`,
    "style-src 'self'",
    "script-src 'self'",
    `connect-src 'self' ${site} ws://127.0.0.1:7880 https: wss:`,
  ].join('; ');
}

// `site` is the development website's origin, admitted by the policy like the launcher's own.
// `extraFiles` maps further paths to files (test fixtures such as a kit double).
export async function startStaticServer({ site, extraFiles = {} }) {
  const files = { ...VENDOR, ...extraFiles };
  const server = createServer(async (req, res) => {
    const path = decodeURIComponent(new URL(req.url, 'http://x').pathname);
    const file = files[path] ?? join(UI_DIR, normalize(path === '/' ? '/index.html' : path));
    if (!files[path] && !file.startsWith(UI_DIR + sep)) {
      res.writeHead(404).end();
      return;
    }
    try {
      const body = await readFile(file);
      const type = TYPES[extname(file)] ?? 'application/octet-stream';
      const headers = { 'content-type': type, 'cache-control': 'no-store' };
      if (type === 'text/html') headers['content-security-policy'] = pagePolicy(site);
      res.writeHead(200, headers).end(body);
    } catch {
      res.writeHead(404).end();
    }
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return {
    origin: `http://127.0.0.1:${server.address().port}`,
    close: () => new Promise((resolve) => server.close(resolve)),
  };
}
