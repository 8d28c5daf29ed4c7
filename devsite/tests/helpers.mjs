// Shared helpers of the development website's tests: one website per test file on
// free ports, and small clients for its API and its control interface.

import { after, before, beforeEach } from 'node:test';
import { startDevsite } from '../server.mjs';

// Starts a website for the test file and resets it before every test.
export function useDevsite() {
  const site = {};
  before(async () => Object.assign(site, await startDevsite({ port: 0, controlPort: 0, quiet: true })));
  after(() => site.close());
  beforeEach(() => control(site, 'POST', '/reset'));
  return site;
}

function jsonOrUndefined(text) {
  try {
    return JSON.parse(text);
  } catch {
    return undefined;
  }
}

export async function control(site, method, path, body) {
  const res = await fetch(site.controlOrigin + path, {
    method,
    headers: body === undefined ? {} : { 'content-type': 'application/json' },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  return { status: res.status, body: await res.json() };
}

export async function api(site, path, { method = 'GET', token, body, origin, base = site.origin } = {}) {
  const headers = {};
  if (token) headers.authorization = `Bearer ${token}`;
  if (body !== undefined) headers['content-type'] = 'application/json';
  if (origin) headers.origin = origin;
  const res = await fetch(`${base}/api/launcher${path}`, {
    method,
    headers,
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const text = await res.text();
  return { status: res.status, headers: res.headers, text, body: jsonOrUndefined(text) };
}

export async function signIn(site, admin) {
  return (await control(site, 'POST', '/session', admin === undefined ? {} : { admin })).body.token;
}
