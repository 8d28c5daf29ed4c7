import assert from 'node:assert/strict';
import { test } from 'node:test';
import { api, control, signIn, useDevsite } from './helpers.mjs';

const site = useDevsite();

const post = (token, path, body) => api(site, path, { method: 'POST', token, body });

test('daily: "ok" with points once, then "claimed"; queued answers come first', async () => {
  const token = await signIn(site);
  const first = await post(token, '/daily');
  assert.deepEqual([first.status, first.body], [200, { result: 'ok', points: 50 }]);
  const card = (await api(site, '/me', { token })).body;
  assert.equal(card.points.balance, 12395);
  assert.equal(card.points.claimedToday, true);
  assert.deepEqual([card.points.history[0].reason, card.points.history[0].delta], ['daily', 50]);
  assert.deepEqual((await post(token, '/daily')).body, { result: 'claimed' });

  await control(site, 'POST', '/state/daily', {
    queue: [{ result: 'play', needMin: 25 }, 'down', { result: 'mystery', httpStatus: 200 }],
  });
  const answers = [await post(token, '/daily'), await post(token, '/daily'), await post(token, '/daily')];
  assert.deepEqual(
    answers.map((a) => [a.status, a.body]),
    [
      [400, { result: 'play', needMin: 25 }],
      [400, { result: 'down' }],
      [200, { result: 'mystery' }],
    ],
  );
});

test('storage: each action answers by the state it finds', async () => {
  const cases = [
    [{}, { action: 'mutation', slot: 3, name: 'Featherweight' }, 'locked'],
    [{}, { action: 'mutation', slot: 1, name: 'Reinforced Tendons' }, 'duplicate'],
    [{}, { action: 'mutation', slot: 1, name: 'Enlarged Meniscus' }, 'same'],
    [{}, { action: 'mutation', slot: 1, name: 'Wings' }, 'not-allowed'],
    [{ mutationCooldownMs: 60000 }, { action: 'mutation', slot: 1, name: 'Featherweight' }, 'cooldown'],
    [{}, { action: 'restore', which: '1' }, 'has-dino'],
    [{}, { action: 'restore', which: '2' }, 'busy'],
    [{}, { action: 'restore', which: '9' }, 'not-found'],
    [{ slots: 2 }, { action: 'store' }, 'full'],
    [{ cooldownMs: 61000 }, { action: 'store' }, 'cooldown'],
    [{ dino: { growth: 0.5 } }, { action: 'store' }, 'growth'],
    [{ dino: null }, { action: 'store' }, 'no-dino'],
    [{ available: false }, { action: 'store' }, 'unavailable'],
    [{ queue: ['prey'] }, { action: 'store' }, 'prey'],
    [{}, { action: 'dance' }, 'invalid'],
  ];
  for (const [patch, body, result] of cases) {
    await control(site, 'POST', '/reset');
    await control(site, 'POST', '/state/dino', patch);
    const res = await post(await signIn(site), '/dino', body);
    assert.deepEqual(
      [res.status, res.body],
      [400, { result }],
      `${JSON.stringify(body)} with ${JSON.stringify(patch)}`,
    );
  }
});

test('storage: store, then restore through "restoring" back into the game', async () => {
  const token = await signIn(site);
  await control(site, 'POST', '/state/dino', { restoreMs: 0 });
  assert.deepEqual((await post(token, '/dino', { action: 'mutation', slot: 1, name: 'Featherweight' })).body, {
    result: 'ok',
  });
  assert.deepEqual((await post(token, '/dino', { action: 'store' })).body, { result: 'ok' });
  let overview = (await api(site, '/dino', { token })).body;
  assert.equal(overview.dino, null);
  assert.equal((await api(site, '/me', { token })).body.player.dino, null);
  assert.deepEqual(
    overview.stored.map((d) => d.species),
    ['Triceratops', 'Pachycephalosaurus', 'Allosaurus'],
  );
  assert.deepEqual(overview.stored[2].mutations, ['Featherweight', 'Reinforced Tendons']);
  assert.ok(!('queue' in overview) && !('restoreMs' in overview));

  assert.deepEqual((await post(token, '/dino', { action: 'restore', which: '1' })).body, { result: 'ok' });
  overview = (await api(site, '/dino', { token })).body;
  assert.equal(overview.dino.species, 'Triceratops');
  assert.equal((await api(site, '/me', { token })).body.player.dino.species, 'Triceratops');
  assert.deepEqual(
    overview.stored.map((d) => d.species),
    ['Pachycephalosaurus', 'Allosaurus'],
  );
});

test('VIP: an invoice with a QR picture waits until control marks it paid', async () => {
  const token = await signIn(site);
  const invoice = await post(token, '/vip/buy', { tier: 'diamond' });
  assert.equal(invoice.status, 200);
  assert.equal(invoice.body.amount, 50000);
  assert.ok(Buffer.from(invoice.body.qr, 'base64').subarray(0, 8).equals(Buffer.from('89504e470d0a1a0a', 'hex')));
  const poll = () => api(site, `/vip/payment?id=${invoice.body.id}`, { token });
  assert.equal((await poll()).body.status, 'pending');

  assert.equal((await control(site, 'POST', '/state/vip', { paid: 'no-such-invoice' })).status, 400);
  assert.equal((await control(site, 'POST', '/state/vip', { paid: invoice.body.id })).status, 200);
  assert.equal((await poll()).body.status, 'paid');
  const vip = (await api(site, '/me', { token })).body.vip;
  assert.equal(vip.tier, 'diamond');
  assert.ok(Date.parse(vip.endsAt) > Date.now() + 29 * 86400000);

  assert.equal((await post(token, '/vip/buy', { tier: 'platinum' })).status, 400);
  await control(site, 'POST', '/state/me', { packages: { canBuy: false } });
  assert.equal((await post(token, '/vip/buy', { tier: 'gold' })).status, 400);
});

test('shop: a purchase takes its points; refusals take nothing', async () => {
  const token = await signIn(site);
  assert.deepEqual((await post(token, '/shop', { item: 'name-change' })).body, { result: 'ok' });
  assert.deepEqual((await post(token, '/shop', { item: 'nest-marker' })).body, { result: 'points' });
  await control(site, 'POST', '/state/shop', { queue: ['cooldown'] });
  assert.deepEqual((await post(token, '/shop', { item: 'name-change' })).body, { result: 'cooldown' });
  assert.equal((await api(site, '/me', { token })).body.points.balance, 12345 - 300);
});

test('admin actions act on the simulated server and can be forced', async () => {
  const token = await signIn(site);
  const cases = [
    [{ action: 'announce', text: 'Restart in 10 minutes' }, 'ok'],
    [{ action: 'announce', text: '   ' }, 'invalid'],
    [{ action: 'dm', steamId: '76561198112233445', text: '' }, 'invalid'],
    [{ action: 'bring', steamId: '76561198200456781' }, 'no-dino'],
    [{ action: 'slay', steamId: '11111111111111111' }, 'offline'],
    [{ action: 'kick', steamId: '76561198112233445', text: 'Kicked by an admin' }, 'ok'],
    [{ action: 'wipecorpses' }, 'ok'],
  ];
  for (const [body, result] of cases)
    assert.equal((await post(token, '/admin', body)).body.result, result, JSON.stringify(body));
  const ids = (await api(site, '/admin', { token })).body.players.map((p) => p.id);
  assert.ok(!ids.includes('76561198112233445'), 'the kicked player has left');

  await control(site, 'POST', '/state/admin', { queue: ['timeout'] });
  assert.deepEqual((await post(token, '/admin', { action: 'save' })).body, { result: 'timeout' });
  await control(site, 'POST', '/state/admin', { down: true });
  assert.deepEqual((await api(site, '/admin', { token })).body, {});
});

test('voice: 503 until LiveKit is configured, then a room token for the player', async () => {
  const token = await signIn(site);
  assert.equal((await post(token, '/voice/token')).status, 503);
  await control(site, 'POST', '/state/voice', {
    livekit: { url: 'ws://127.0.0.1:7880', key: 'devkey', secret: 'a-secret-of-at-least-32-characters!' },
  });
  assert.equal((await control(site, 'GET', '/state/voice')).body.livekit.secret, undefined);
  const res = await post(token, '/voice/token');
  assert.equal(res.body.url, 'ws://127.0.0.1:7880');
  const claims = JSON.parse(Buffer.from(res.body.token.split('.')[1], 'base64url').toString());
  assert.equal(claims.sub, '76561198041527733');
  assert.equal(claims.iss, 'devkey');
  assert.deepEqual([claims.video.room, claims.video.roomJoin], ['zorv-proximity', true]);
});

test('voice: the near list follows the simulated positions and holds no positions', async () => {
  const token = await signIn(site);
  const near = async () => (await api(site, '/voice/near', { token })).body;
  assert.deepEqual(await near(), {
    inGame: true,
    near: [
      { id: '76561198112233445', gain: 0.81 },
      { id: '76561198365870124', gain: 0.25 },
    ],
  });
  await control(site, 'POST', '/state/voice', {
    positions: { '76561198200456781': { x: 120000, y: -40000, z: 1500 } },
  });
  assert.deepEqual((await near()).near[0], { id: '76561198200456781', gain: 1 });
  await control(site, 'POST', '/state/voice', { positions: { '76561198041527733': null } });
  assert.deepEqual(await near(), { inGame: false, near: [] });
});

test('map: the picture address uses the origin of the request; without picture the explored record', async () => {
  const token = await signIn(site);
  const viaIp = (await api(site, '/map', { token, base: `http://127.0.0.1:${site.port}` })).body;
  assert.equal(viaIp.image.url, `http://127.0.0.1:${site.port}/img/map.svg`);
  assert.equal(viaIp.me.status, 'ok');
  const picture = await fetch(viaIp.image.url);
  assert.equal(picture.headers.get('content-type'), 'image/svg+xml');
  assert.match(await picture.text(), /^<svg /);

  await control(site, 'POST', '/state/map', { picture: false, me: { status: 'last' } });
  const drawn = (await api(site, '/map', { token })).body;
  assert.equal(drawn.image, null);
  assert.equal(drawn.me.status, 'last');
  assert.equal(drawn.explored.cell, 10000);
  assert.ok(drawn.explored.cells.length > 2000);
  const hits = drawn.explored.cells.map((c) => c[2]);
  assert.ok(Math.max(...hits) > 100 && Math.min(...hits) >= 1);
});
