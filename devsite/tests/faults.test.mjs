import assert from 'node:assert/strict';
import { connect } from 'node:net';
import { test } from 'node:test';
import { MARKUP, SWAPPED_NUMBER, SWAPPED_TEXT } from '../faults.mjs';
import { api as contractApi, control, signIn, useDevsite } from './helpers.mjs';

const site = useDevsite();

// Faulted answers break the contract on purpose.
const api = (where, path, options) => contractApi(where, path, { ...options, faulted: true });

const fault = (body) => control(site, 'POST', '/fault', body);

// Sends one raw request and collects every byte the website sends before the
// connection ends.
function rawRequest(path) {
  return new Promise((done, fail) => {
    const socket = connect(site.port, '127.0.0.1', () =>
      socket.write(`GET ${path} HTTP/1.1\r\nHost: localhost\r\n\r\n`),
    );
    const chunks = [];
    socket.on('data', (chunk) => chunks.push(chunk));
    socket.on('error', fail);
    socket.on('close', () => done(Buffer.concat(chunks)));
  });
}

test('"down" drops the connection without a byte of answer', async () => {
  await fault({ route: 'GET /status', kind: 'down' });
  assert.equal((await rawRequest('/api/launcher/status')).length, 0);
  await assert.rejects(api(site, '/status'), TypeError);
});

test('"status" answers with the chosen status and "malformed" with a body that is not JSON', async () => {
  await fault({ route: 'GET /status', kind: 'status', status: 503 });
  assert.equal((await api(site, '/status')).status, 503);
  await fault({ route: 'GET /status', kind: 'malformed' });
  const res = await api(site, '/status');
  assert.equal(res.status, 200);
  assert.throws(() => JSON.parse(res.text));
});

test('"slow" gives the normal answer after the delay', async () => {
  await fault({ route: 'GET /updates', kind: 'slow', delayMs: 300 });
  const started = Date.now();
  const res = await api(site, '/updates');
  assert.ok(Date.now() - started >= 300);
  assert.ok(res.body.updates.length > 0);
});

test('"missing" drops the optional fields of an answer', async () => {
  await fault({ route: 'GET /status', kind: 'missing' });
  assert.deepEqual((await api(site, '/status')).body, {});

  const token = await signIn(site);
  await fault({ route: 'GET /me', kind: 'missing' });
  const card = (await api(site, '/me', { token })).body;
  for (const field of ['player', 'vip', 'shop', 'packages']) assert.ok(!(field in card), field);
  assert.ok(!('avatarUrl' in card.user) && !('history' in card.points));
  assert.equal(card.user.name, 'Temuujin_MN');
  assert.equal(card.points.balance, 12345);

  await fault({ route: 'GET /dino', kind: 'missing' });
  const overview = (await api(site, '/dino', { token })).body;
  assert.ok(!('available' in overview) && !('rules' in overview));
  assert.ok(overview.stored.length > 0 && overview.stored.every((d) => !('female' in d)));
});

test('"markup" replaces every text and keeps numbers, flags and keys', async () => {
  await fault({ route: 'GET /status', kind: 'markup' });
  const { body } = await api(site, '/status');
  assert.equal(body.server.name, MARKUP);
  assert.equal(body.events[0].name, MARKUP);
  assert.equal(body.discordInvite, MARKUP);
  assert.equal(body.server.online, 47);
  assert.equal(body.server.up, true);
  assert.match(MARKUP, /<img src=x onerror="window.__pwned=1">/);
  assert.match(MARKUP, /<b>bold<\/b>/);
});

test('"retype" gives the named fields, or every plain field, a wrong kind', async () => {
  await fault({
    route: 'GET /status',
    kind: 'retype',
    as: 'object',
    paths: ['server.name', 'events[].startAt', 'join'],
  });
  let { body } = await api(site, '/status');
  assert.deepEqual(body.server.name, { toString: null, valueOf: null });
  assert.ok(
    body.events.length > 0 && body.events.every((ev) => ev.startAt?.toString === null && typeof ev.name === 'string'),
  );
  assert.deepEqual(body.join, { toString: null, valueOf: null });
  assert.equal(body.server.online, 47, 'other fields keep their values');

  await fault({ route: 'GET /status', kind: 'retype', as: 'swap' });
  ({ body } = await api(site, '/status'));
  assert.equal(body.server.name, SWAPPED_NUMBER);
  assert.equal(body.server.online, SWAPPED_TEXT);
  assert.equal(body.server.up, SWAPPED_TEXT);
  assert.ok(
    Array.isArray(body.events) && body.events.every((ev) => ev.name === SWAPPED_NUMBER),
    'lists and records stay',
  );

  await fault({ route: 'GET /status', kind: 'retype', as: 'array', paths: ['events'] });
  ({ body } = await api(site, '/status'));
  assert.deepEqual(body.events, [{ toString: null, valueOf: null }]);

  for (const bad of [{ as: 'boolean' }, { as: 'null', paths: 'server' }, { as: 'null', paths: [''] }]) {
    assert.equal((await fault({ route: 'GET /status', kind: 'retype', ...bad })).status, 400, JSON.stringify(bad));
  }
});

test('"times" limits a fault, "*" covers every route, and preflights are never faulted', async () => {
  await fault({ route: 'GET /updates', kind: 'status', status: 500, times: 1 });
  assert.equal((await api(site, '/updates')).status, 500);
  assert.equal((await api(site, '/updates')).status, 200);

  await fault({ route: '*', kind: 'status', status: 502 });
  await fault({ route: 'GET /status', kind: 'malformed' });
  assert.equal((await api(site, '/updates')).status, 502);
  assert.equal((await api(site, '/status')).status, 200, 'a route\'s own fault wins over "*"');
  assert.equal((await api(site, '/status', { method: 'OPTIONS', origin: 'zorv://app' })).status, 204);

  await control(site, 'DELETE', '/fault', { route: '*' });
  assert.equal((await api(site, '/updates')).status, 200);
  await control(site, 'DELETE', '/fault');
  assert.equal((await api(site, '/status')).body.server.name, 'ZORV HOLD | MN');
});

test('faults with an unknown kind or route are refused', async () => {
  for (const body of [
    { route: 'GET /status', kind: 'explode' },
    { route: 'status', kind: 'down' },
    { route: '*', kind: 'slow', delayMs: -1 },
  ]) {
    assert.equal((await fault(body)).status, 400, JSON.stringify(body));
  }
});
