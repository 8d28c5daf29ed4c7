import assert from 'node:assert/strict';
import { request } from 'node:http';
import { test } from 'node:test';
import { api, control, signIn, useDevsite } from './helpers.mjs';

const site = useDevsite();

test('state pieces merge records deeply and replace lists', async () => {
  const res = await control(site, 'POST', '/state/status', { server: { online: 3 }, events: [] });
  assert.equal(res.status, 200);
  const status = (await api(site, '/status')).body;
  assert.equal(status.server.online, 3);
  assert.equal(status.server.name, 'ZORV HOLD | MN');
  assert.deepEqual(status.events, []);
  assert.equal(typeof status.server.now, 'number');
});

test('a merge cannot reach object prototypes', async () => {
  const body = '{"__proto__": {"polluted": true}, "server": {"constructor": {"prototype": {"polluted": true}}}}';
  const res = await fetch(`${site.controlOrigin}/state/status`, { method: 'POST', body });
  assert.equal(res.status, 200);
  assert.equal({}.polluted, undefined);
  assert.equal((await api(site, '/status')).body.server.up, true);
});

test('bad state requests are refused', async () => {
  assert.equal((await control(site, 'POST', '/state/nothing', {})).status, 404);
  assert.equal((await control(site, 'POST', '/state/me', [1, 2])).status, 400);
  const notJson = await fetch(`${site.controlOrigin}/state/me`, { method: 'POST', body: '{oops' });
  assert.equal(notJson.status, 400);
});

test('a long list is as long as asked, in the answer that carries it', async () => {
  const token = await signIn(site, true);
  const cases = [
    { list: 'news', path: '/updates', read: (a) => a.updates },
    { list: 'events', path: '/status', read: (a) => a.events },
    { list: 'history', path: '/me', read: (a) => a.points.history },
    { list: 'storage', path: '/dino', read: (a) => a.stored },
    { list: 'shop', path: '/me', read: (a) => a.shop },
    { list: 'packages', path: '/me', read: (a) => a.packages.list },
    { list: 'players', path: '/admin', read: (a) => a.players },
    { list: 'near', path: '/voice/near', read: (a) => a.near },
    { list: 'cells', path: '/map', read: (a) => a.explored.cells },
  ];
  for (const c of cases) {
    assert.equal((await control(site, 'POST', '/long', { list: c.list, count: 1234 })).status, 200, c.list);
    const list = c.read((await api(site, c.path, { token })).body);
    assert.equal(list.length, 1234, c.list);
  }
  const ids = (players) => new Set(players.map((p) => p.id)).size;
  assert.equal(ids((await api(site, '/admin', { token })).body.players), 1234);
  assert.equal((await control(site, 'POST', '/long', { list: 'friends', count: 3 })).status, 400);
  assert.equal((await control(site, 'POST', '/long', { list: 'news', count: 100001 })).status, 400);
});

test('the log lists every website request in order, without tokens', async () => {
  const token = await signIn(site);
  await api(site, '/shop', { method: 'POST', token, body: { item: 'name-change' }, origin: 'zorv://app' });
  await fetch(`${site.origin}/launcher/link?port=1&state=x`);
  const log = (await control(site, 'GET', '/log')).body;
  assert.deepEqual(log, [
    {
      method: 'POST',
      path: '/api/launcher/shop',
      origin: 'zorv://app',
      authorization: true,
      body: { item: 'name-change' },
    },
    { method: 'GET', path: '/launcher/link?port=1&state=x', origin: null, authorization: false, body: null },
  ]);
  assert.ok(!JSON.stringify(log).includes(token));
  await control(site, 'DELETE', '/log');
  assert.deepEqual((await control(site, 'GET', '/log')).body, []);
});

test('requests from a browser page are refused', async () => {
  for (const headers of [{ origin: 'http://localhost:3262' }, { origin: 'null' }]) {
    const res = await fetch(`${site.controlOrigin}/reset`, { method: 'POST', headers });
    assert.equal(res.status, 403);
  }
  // A page of another name that resolves to 127.0.0.1 (DNS rebinding) sends its own host name.
  const rebound = await new Promise((done, fail) => {
    const req = request(
      {
        port: site.controlPort,
        host: '127.0.0.1',
        path: '/log',
        headers: { host: `attacker.example:${site.controlPort}` },
      },
      done,
    );
    req.on('error', fail).end();
  });
  rebound.resume();
  assert.equal(rebound.statusCode, 403);
});
