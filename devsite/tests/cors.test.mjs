import assert from 'node:assert/strict';
import { test } from 'node:test';
import { api, useDevsite } from './helpers.mjs';

const site = useDevsite();

const ORIGINS = [
  ['zorv://app', true],
  ['https://zorv.localhost', true],
  ['http://localhost:5173', true],
  ['http://127.0.0.1:40001', true],
  ['http://localhost', true],
  ['https://localhost:5173', false],
  ['http://localhost.evil.example', false],
  ['http://127.0.0.1.evil.example:80', false],
  ['https://evil.example', false],
  ['null', false],
];

test('answers and preflights echo only the launcher and loopback page origins', async () => {
  for (const [origin, allowed] of ORIGINS) {
    for (const method of ['OPTIONS', 'GET']) {
      const res = await api(site, '/status', { method, origin });
      assert.equal(res.headers.get('access-control-allow-origin'), allowed ? origin : null, `${method} from ${origin}`);
      assert.equal(res.headers.get('vary'), 'Origin');
    }
  }
});

test('a preflight answers 204 with explicit methods and headers, for any API path', async () => {
  for (const path of ['/me', '/dino', '/no-such-route']) {
    const res = await fetch(`${site.origin}/api/launcher${path}`, {
      method: 'OPTIONS',
      headers: {
        origin: 'zorv://app',
        'access-control-request-method': 'POST',
        'access-control-request-headers': 'authorization, content-type',
      },
    });
    assert.equal(res.status, 204);
    assert.equal(res.headers.get('access-control-allow-headers'), 'authorization, content-type');
    assert.equal(res.headers.get('access-control-allow-methods'), 'GET, POST, OPTIONS');
    assert.equal(res.headers.get('access-control-allow-origin'), 'zorv://app');
    assert.equal(res.headers.get('access-control-max-age'), '600', 'engines keep the preflight ten minutes');
  }
  assert.equal(
    (await api(site, '/status', { origin: 'zorv://app' })).headers.get('access-control-max-age'),
    null,
    'only preflights carry it',
  );
});

test('refusals carry the CORS headers too, so the page can read them', async () => {
  const unauthorized = await api(site, '/me', { origin: 'zorv://app' });
  assert.equal(unauthorized.status, 401);
  assert.equal(unauthorized.headers.get('access-control-allow-origin'), 'zorv://app');
  const refused = await api(site, '/token', { method: 'POST', body: { code: 'nope' }, origin: 'zorv://app' });
  assert.equal(refused.status, 400);
  assert.equal(refused.headers.get('access-control-allow-origin'), 'zorv://app');
});
