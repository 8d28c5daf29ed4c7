// Small helpers shared by the website and the control server: request bodies,
// JSON and HTML answers, and the origin a request came in on.

const BODY_LIMIT = 1024 * 1024;

export class BodyTooLarge extends Error {}

// Reads the whole request body, refusing more than BODY_LIMIT bytes.
export async function readBody(req) {
  const chunks = [];
  let size = 0;
  for await (const chunk of req) {
    size += chunk.length;
    if (size > BODY_LIMIT) throw new BodyTooLarge('request body too large');
    chunks.push(chunk);
  }
  return Buffer.concat(chunks);
}

// The parsed JSON value of a body, its text when it is not JSON, or null when empty.
export function parseBody(buffer) {
  if (!buffer.length) return null;
  const text = buffer.toString('utf8');
  try {
    return JSON.parse(text);
  } catch {
    return text;
  }
}

export function isPlainObject(value) {
  return value !== null && typeof value === 'object' && !Array.isArray(value);
}

function canWrite(res) {
  return !res.headersSent && !res.destroyed && !res.writableEnded;
}

export function send(res, status, type, body, headers = {}) {
  if (!canWrite(res)) return;
  const bytes = Buffer.isBuffer(body) ? body : Buffer.from(body ?? '', 'utf8');
  res.writeHead(status, {
    ...(type ? { 'content-type': type } : {}),
    'content-length': bytes.length,
    'cache-control': 'no-store',
    ...headers,
  });
  res.end(bytes);
}

export function sendJson(res, status, value, headers = {}) {
  send(res, status, 'application/json; charset=utf-8', JSON.stringify(value), headers);
}

export function sendHtml(res, status, html, headers = {}) {
  send(res, status, 'text/html; charset=utf-8', html, headers);
}

export function sendEmpty(res, status, headers = {}) {
  if (!canWrite(res)) return;
  res.writeHead(status, { 'cache-control': 'no-store', ...headers });
  res.end();
}

// "http://{host}:{port}" as the client addressed this server. Only loopback host names
// are taken from the Host header; anything else falls back to localhost, so a forged
// Host header never ends up in the addresses the website hands out.
export function requestOrigin(req) {
  const port = req.socket.localPort;
  const host = String(req.headers.host ?? '').toLowerCase();
  const loopback = [`localhost:${port}`, `127.0.0.1:${port}`, `[::1]:${port}`];
  return `http://${loopback.includes(host) ? host : `localhost:${port}`}`;
}

// Makes a site-relative address ("/img/map.svg") absolute against the request's origin.
export function absoluteUrl(origin, address) {
  return typeof address === 'string' && address.startsWith('/') ? origin + address : address;
}
