// Shared helpers of the development website's tests: one website per test file on
// free ports, and small clients for its API and its control interface. Every API answer
// is held against the website contract's schemas, so the stand-in cannot drift from it.

import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { join } from 'node:path';
import { after, before, beforeEach } from 'node:test';
import { promisify } from 'node:util';
import { CONTRACT, problems } from '../../website-check/contract.mjs';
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

// Asserts that an answer fits the contract's schema for its exchange and status, if any.
export function assertFitsContract(method, path, status, body) {
  const pathname = new URL(path, 'http://localhost').pathname;
  const exchange = CONTRACT.exchanges.find((e) => e.method === method && e.path === pathname);
  const schema = exchange?.answers[status];
  if (schema) assert.deepEqual(problems(schema, body), [], `${method} ${path} answered ${status} against ${schema}`);
}

// One launcher API call. `faulted`: the answer comes from a fault and breaks the contract
// on purpose, so it is not held against the schemas.
export async function api(
  site,
  path,
  { method = 'GET', token, body, origin, base = site.origin, faulted = false } = {},
) {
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
  const answer = { status: res.status, headers: res.headers, text, body: jsonOrUndefined(text) };
  if (!faulted) assertFitsContract(method, path, answer.status, answer.body);
  return answer;
}

export async function signIn(site, admin) {
  return (await control(site, 'POST', '/session', admin === undefined ? {} : { admin })).body.token;
}

// Makes unencrypted minisign key pairs in `dir`, one per name: {name: {pub, sec}}.
export async function makeMinisignKeys(dir, names) {
  const keys = {};
  for (const name of names) {
    keys[name] = { pub: join(dir, `${name}.pub`), sec: join(dir, `${name}.key`) };
    await promisify(execFile)('minisign', ['-G', '-W', '-p', keys[name].pub, '-s', keys[name].sec]);
  }
  return keys;
}
