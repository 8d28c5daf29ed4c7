import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { createServer } from 'node:http';
import { test } from 'node:test';
import { api, useDevsite } from './helpers.mjs';

const site = useDevsite();

const link = (query) => fetch(`${site.origin}/launcher/link?${query}`);
const approve = (query) => fetch(`${site.origin}/launcher/approve?${query}`, { redirect: 'manual' });

const INVALID = [
  'state=abc',
  'port=&state=abc',
  'port=0&state=abc',
  'port=65536&state=abc',
  'port=-1&state=abc',
  'port=12.5&state=abc',
  'port=%2B80&state=abc',
  'port=0x50&state=abc',
  'port=4321',
  'port=4321&state=',
  `port=4321&state=${'a'.repeat(101)}`,
  'port=4321&state=ab%25cd',
  'port=4321&state=a.b',
  'port=4321&state=a%20b',
  'port=4321&state=%3Cscript%3Ealert(1)%3C%2Fscript%3E',
  // The challenge: both fields or neither, S256 only, 43 base64url characters.
  `port=4321&state=abc&code_challenge=${'C'.repeat(43)}`,
  'port=4321&state=abc&code_challenge_method=S256',
  `port=4321&state=abc&code_challenge=${'C'.repeat(43)}&code_challenge_method=plain`,
  `port=4321&state=abc&code_challenge=${'C'.repeat(43)}&code_challenge_method=s256`,
  `port=4321&state=abc&code_challenge=${'C'.repeat(42)}&code_challenge_method=S256`,
  `port=4321&state=abc&code_challenge=${'C'.repeat(42)}%3D&code_challenge_method=S256`,
  `port=4321&state=abc&code_challenge=${'C'.repeat(40)}%22%3E%3C&code_challenge_method=S256`,
];

// RFC 7636, appendix B.
const VERIFIER = 'dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk';
const CHALLENGE = 'E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM';
const PROOF = `code_challenge=${CHALLENGE}&code_challenge_method=S256`;

test('the link page and the approval refuse bad ports and states with a 400 page', async () => {
  for (const query of INVALID) {
    for (const open of [link, approve]) {
      const res = await open(query);
      const html = await res.text();
      assert.equal(res.status, 400, query);
      assert.equal(res.headers.get('location'), null);
      assert.match(res.headers.get('content-type'), /^text\/html/);
      assert.doesNotMatch(html, /<script/i, query);
    }
  }
});

test('the link page offers an Approve button that carries port and state', async () => {
  const state = `${'f'.repeat(48)}-_Z9`;
  const res = await link(`port=65535&state=${state}`);
  const html = await res.text();
  assert.equal(res.status, 200);
  assert.match(html, /<html lang="mn">/);
  assert.match(html, /<form method="get" action="\/launcher\/approve">/);
  assert.match(html, /<input type="hidden" name="port" value="65535">/);
  assert.ok(html.includes(`<input type="hidden" name="state" value="${state}">`));
  assert.match(html, /Approve/);
  assert.doesNotMatch(html, /<script/i);
});

test('the link page carries the challenge into the approval', async () => {
  const html = await (await link(`port=4321&state=abc&${PROOF}`)).text();
  assert.ok(html.includes(`<input type="hidden" name="code_challenge" value="${CHALLENGE}">`));
  assert.ok(html.includes('<input type="hidden" name="code_challenge_method" value="S256">'));
  assert.doesNotMatch(await (await link('port=4321&state=abc')).text(), /code_challenge/);
});

const approvedCode = async (query) => /code=([A-Za-z0-9_-]+)&/.exec((await approve(query)).headers.get('location'))[1];
const trade = async (body) => (await api(site, '/token', { method: 'POST', body })).status;

test('a code approved with a challenge is traded only with its verifier, and only once', async () => {
  assert.equal(createHash('sha256').update(VERIFIER).digest('base64url'), CHALLENGE);
  const refused = [
    { name: 'no verifier', body: {} },
    { name: 'another verifier', body: { code_verifier: `${VERIFIER.slice(0, -1)}Y` } },
    { name: 'the challenge itself', body: { code_verifier: CHALLENGE } },
    { name: 'a verifier that is not text', body: { code_verifier: 42 } },
  ];
  for (const c of refused) {
    const code = await approvedCode(`port=4321&state=abc&${PROOF}`);
    assert.equal(await trade({ code, ...c.body }), 400, c.name);
    // A refused trade uses the code up: the right verifier comes too late.
    assert.equal(await trade({ code, code_verifier: VERIFIER }), 400, c.name);
  }
  const code = await approvedCode(`port=4321&state=abc&${PROOF}`);
  assert.equal(await trade({ code, code_verifier: VERIFIER }), 200);
  assert.equal(await trade({ code, code_verifier: VERIFIER }), 400);
});

test('a code approved without a challenge is traded with or without a verifier', async () => {
  assert.equal(await trade({ code: await approvedCode('port=4321&state=abc') }), 200);
  assert.equal(await trade({ code: await approvedCode('port=4321&state=abc'), code_verifier: VERIFIER }), 200);
});

test('approving redirects to the loopback callback with a fresh one-time code', async () => {
  const res = await approve('port=4321&state=st-ate_1');
  assert.equal(res.status, 302);
  const match = /^http:\/\/127\.0\.0\.1:4321\/callback\?code=([A-Za-z0-9_-]{1,100})&state=st-ate_1$/.exec(
    res.headers.get('location'),
  );
  assert.ok(match, res.headers.get('location'));
  const code = match[1];

  const second = (await approve('port=4321&state=st-ate_1')).headers.get('location');
  assert.ok(!second.includes(code), 'each approval issues a new code');

  assert.equal((await api(site, '/token', { method: 'POST', body: { code } })).status, 200);
  assert.equal((await api(site, '/token', { method: 'POST', body: { code } })).status, 400);
});

test('a browser following the approval reaches the listener with code and state', async () => {
  let seen;
  const listener = createServer((req, res) => {
    seen = req.url;
    res.end('ok');
  });
  await new Promise((done) => listener.listen(0, '127.0.0.1', done));
  try {
    const { port } = listener.address();
    const res = await fetch(`${site.origin}/launcher/approve?port=${port}&state=abc123`);
    assert.equal(await res.text(), 'ok');
    const callback = new URL(seen, 'http://127.0.0.1');
    assert.equal(callback.pathname, '/callback');
    assert.equal(callback.searchParams.get('state'), 'abc123');
    const token = await api(site, '/token', { method: 'POST', body: { code: callback.searchParams.get('code') } });
    assert.equal(token.status, 200);
  } finally {
    listener.close();
  }
});
