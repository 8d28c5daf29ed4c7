import assert from 'node:assert/strict';
import { test } from 'node:test';
import { api, control, signIn, useDevsite } from './helpers.mjs';

const site = useDevsite();

test('a sign-in code is traded for a token once', async () => {
  const { code } = (await control(site, 'POST', '/code')).body;
  const first = await api(site, '/token', { method: 'POST', body: { code } });
  assert.equal(first.status, 200);
  assert.match(first.body.token, /^[A-Za-z0-9_-]{40,}$/);
  assert.equal((await api(site, '/me', { token: first.body.token })).status, 200);

  const again = await api(site, '/token', { method: 'POST', body: { code } });
  assert.deepEqual([again.status, again.body], [400, { result: 'invalid' }]);
});

test('unknown, missing or ill-typed codes are refused', async () => {
  for (const body of [{ code: 'not-issued' }, {}, { code: 12 }, { code: null }]) {
    const res = await api(site, '/token', { method: 'POST', body });
    assert.deepEqual([res.status, res.body], [400, { result: 'invalid' }], JSON.stringify(body));
  }
});

test('calls with a token need a live session, else 401', async () => {
  const token = await signIn(site);
  const other = await signIn(site);
  assert.notEqual(token, other);
  const headers = [undefined, 'Bearer', `Bearer ${token}x`, `Basic ${token}`, `Bearer ${token} extra`];
  for (const authorization of headers) {
    const res = await fetch(`${site.origin}/api/launcher/me`, { headers: authorization ? { authorization } : {} });
    assert.equal(res.status, 401, String(authorization));
  }
  assert.equal((await api(site, '/status')).status, 200, 'public routes need no token');
});

test('logout forgets the session and only that one', async () => {
  const token = await signIn(site);
  const other = await signIn(site);
  assert.equal((await api(site, '/logout', { method: 'POST', token })).status, 200);
  assert.equal((await api(site, '/me', { token })).status, 401);
  assert.equal((await api(site, '/logout', { method: 'POST', token })).status, 401);
  assert.equal((await api(site, '/me', { token: other })).status, 200);
});

test('the admin flag of a session decides the admin routes and the card', async () => {
  const player = await signIn(site, false);
  assert.equal((await api(site, '/me', { token: player })).body.user.admin, false);
  assert.equal((await api(site, '/admin', { token: player })).status, 403);
  const refused = await api(site, '/admin', { method: 'POST', token: player, body: { action: 'save' } });
  assert.deepEqual([refused.status, refused.body], [400, { result: 'forbidden' }]);

  const admin = await signIn(site);
  assert.equal((await api(site, '/me', { token: admin })).body.user.admin, true);
  const list = await api(site, '/admin', { token: admin });
  assert.ok(list.body.players.length > 0);
  for (const p of list.body.players) assert.match(p.id, /^\d{17}$/);
});

test('reset forgets every session and code', async () => {
  const token = await signIn(site);
  const { code } = (await control(site, 'POST', '/code')).body;
  await control(site, 'POST', '/reset');
  assert.equal((await api(site, '/me', { token })).status, 401);
  assert.equal((await api(site, '/token', { method: 'POST', body: { code } })).status, 400);
});
