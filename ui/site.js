// The community website: its address, the links into it and one request to its launcher API.
import * as host from './bridge.js';

// The development website, until the host names the website of its build.
let site = 'http://localhost:3262';

export async function findSite() {
  try {
    const url = await host.siteUrl();
    if (typeof url === 'string' && url) site = url.replace(/\/+$/, '');
  } catch {
    // Outside the launcher the development website stays.
  }
}

// The website's host name, as the player knows it.
export const siteHost = () => new URL(site).hostname;

export function openSite(path) {
  host.openLink(site + path).catch(() => {});
}

// An answer outside 2xx, other than a 400 (which carries the website's reason as data).
export class HttpError extends Error {
  constructor(status) {
    super(`HTTP ${status}`);
    this.status = status;
  }
}

// The answer to one call of the launcher API as text, for a caller that looks at it before
// parsing it; `token` signs the call for a player. Fails with an HttpError, a network failure,
// or an abort once `timeoutMs` has passed without the whole answer.
export async function requestText(path, { method = 'GET', body, token, timeoutMs = 8000 } = {}) {
  const headers = {};
  if (body !== undefined) headers['content-type'] = 'application/json';
  if (token !== undefined) headers.authorization = `Bearer ${token ?? ''}`;
  const abort = new AbortController();
  const timer = setTimeout(() => abort.abort(), timeoutMs);
  try {
    const res = await fetch(`${site}/api/launcher${path}`, {
      method,
      headers,
      body: body === undefined ? undefined : JSON.stringify(body),
      signal: abort.signal,
    });
    if ((res.status < 200 || res.status > 299) && res.status !== 400) throw new HttpError(res.status);
    return await res.text();
  } finally {
    clearTimeout(timer);
  }
}

export async function request(path, options) {
  return JSON.parse(await requestText(path, options));
}
