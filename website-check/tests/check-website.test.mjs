import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { randomBytes } from 'node:crypto';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createServer as createHttpServer } from 'node:http';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { promisify } from 'node:util';
import { control, makeMinisignKeys, signIn, useDevsite } from '../../devsite/tests/helpers.mjs';
import { CONTRACT } from '../contract.mjs';
import { startProxy } from './proxy.mjs';

const run = promisify(execFile);
const COMMAND = new URL('../../scripts/check-website', import.meta.url).pathname;
const site = useDevsite();

let dir;
let files;

before(async () => {
  dir = mkdtempSync(join(tmpdir(), 'check-website-'));
  files = await makeMinisignKeys(dir, ['launcher', 'other']);
  files.package = join(dir, 'zorv-launcher-0.5.0.run');
  writeFileSync(files.package, randomBytes(32 * 1024));
  files.key = join(dir, 'tls.key');
  files.cert = join(dir, 'tls.crt');
  await run('openssl', [
    'req',
    '-x509',
    '-newkey',
    'ec',
    '-pkeyopt',
    'ec_paramgen_curve:P-256',
    '-nodes',
    '-subj',
    '/CN=localhost',
    '-addext',
    'subjectAltName=DNS:localhost',
    '-days',
    '1',
    '-keyout',
    files.key,
    '-out',
    files.cert,
  ]);
});
after(() => rmSync(dir, { recursive: true, force: true }));

// Offers an update signed with the launcher's key, under the Linux keys.
function offerUpdate(patch = {}) {
  return control(site, 'POST', '/state/update', {
    mode: 'newer',
    packageFile: files.package,
    secretKey: files.launcher.sec,
    targets: ['linux-x86_64', 'linux-x86_64-makeself'],
    ...patch,
  });
}

// Runs the command with --json against `url`; answers its exit code, rows and summary.
async function check(url, args = [], env = {}) {
  const argv = [url, '--public-key', files.launcher.pub, '--json', ...args];
  const { code, stdout, stderr } = await run(COMMAND, argv, { env: { ...process.env, ...env } }).then(
    (done) => ({ code: 0, ...done }),
    (failed) => failed,
  );
  return { code, stderr, ...JSON.parse(stdout) };
}

const failures = (result) => result.rows.filter((row) => row.result === 'fail');
const rowOf = (result, endpoint, check) => result.rows.find((row) => row.endpoint === endpoint && row.check === check);

test("the development website passes every check, without a token, with a player's and with an administrator's", async () => {
  await offerUpdate();
  // The launcher's own time-out as the time limit: answer times on a busy test machine vary,
  // and the failing side of the time check has a row of its own below.
  const patient = ['--slow-ms', '8000'];
  const runs = {
    none: await check(site.origin, patient),
    player: await check(site.origin, [...patient, '--token', await signIn(site, false)]),
    admin: await check(site.origin, [...patient, '--token', await signIn(site, true)]),
  };
  for (const [who, result] of Object.entries(runs)) {
    assert.deepEqual(failures(result), [], who);
    assert.equal(result.code, 0, who);
    assert.equal(result.summary.failed, 0, who);
  }
  for (const [endpoint, check] of [
    ['update linux-x86_64-makeself', 'signature'],
    ['update linux-x86_64', 'package'],
    ['GET /launcher/link', 'status'],
    ['POST /dino', '401 without a token'],
  ]) {
    assert.equal(rowOf(runs.none, endpoint, check)?.result, 'pass', `${endpoint} ${check}`);
  }
  assert.equal(rowOf(runs.none, 'GET /me', 'fields'), undefined, 'no player reads without a token');
  assert.equal(rowOf(runs.player, 'GET /admin', 'refused to a player').result, 'pass');
  assert.equal(rowOf(runs.none, 'website', 'preflight cache').result, 'pass');
  assert.equal(rowOf(runs.admin, 'GET /admin', 'fields').result, 'pass');
  assert.equal(rowOf(runs.admin, 'GET /me', 'shop list').result, 'pass');
  assert.match(runs.none.stderr, /^checking GET \/status … \(\d+ checks? done\)$/m, 'a line of progress');

  const log = (await control(site, 'GET', '/log')).body;
  const written = log.filter(
    (entry) => entry.method === 'POST' && entry.authorization && !entry.path.endsWith('/token'),
  );
  assert.deepEqual(written, [], 'no call that changes state is made with a token');
});

function header(name, value) {
  return (answer) => {
    if (answer.path.startsWith('/api/launcher/me')) answer.headers[name] = value;
  };
}

function jsonEdit(path, edit) {
  return (answer) => {
    if (answer.method !== 'GET' || answer.path !== path || answer.status !== 200) return;
    const body = JSON.parse(answer.body);
    edit(body);
    answer.body = Buffer.from(JSON.stringify(body));
  };
}

const BROKEN = [
  {
    name: 'no CORS origin on an answer',
    tamper: (answer) =>
      answer.method === 'GET' &&
      answer.path.startsWith('/api/launcher/me') &&
      delete answer.headers['access-control-allow-origin'],
    row: ['GET /me', 'CORS zorv://app'],
    why: /answer \d+: no Access-Control-Allow-Origin for zorv:\/\/app/,
  },
  {
    name: 'a wildcard in place of the allowed headers',
    tamper: header('access-control-allow-headers', '*'),
    row: ['GET /me', 'CORS https://zorv.localhost'],
    why: /preflight: Access-Control-Allow-Headers lacks authorization and content-type \(a \* does not cover authorization\)/,
  },
  {
    name: 'the wrong origin allowed',
    tamper: header('access-control-allow-origin', 'https://zorvhold.mn'),
    row: ['GET /me', 'CORS zorv://app'],
    why: /Access-Control-Allow-Origin is "https:\/\/zorvhold\.mn", not the page's origin zorv:\/\/app/,
  },
  {
    name: 'a field of the wrong type',
    setup: () => control(site, 'POST', '/state/status', { server: { up: 'yes' } }),
    row: ['GET /status', 'fields'],
    why: /`server\.up` must be true or false, not the text "yes"/,
  },
  {
    name: 'a field missing',
    tamper: jsonEdit('/api/launcher/status', (body) => delete body.server.now),
    row: ['GET /status', 'fields'],
    why: /`server\.now` is missing/,
  },
  {
    name: 'a number as text',
    setup: () => control(site, 'POST', '/state/me', { points: { balance: '12345' } }),
    row: ['GET /me', 'fields'],
    why: /`points\.balance` must be an integer, not the text "12345"/,
  },
  {
    name: 'a manifest signed for another version',
    setup: () => offerUpdate({ signedVersion: '0.4.1' }),
    row: ['update linux-x86_64', 'signed release'],
    why: /signed as version 0\.4\.1, but the manifest offers 0\.4\.10/,
  },
  {
    name: 'a manifest signed for another target',
    setup: () => offerUpdate({ targets: ['linux-x86_64', 'windows-x86_64'] }),
    row: ['update windows-x86_64', 'signed release'],
    why: /signed for linux-x86_64, but offered under windows-x86_64/,
  },
  {
    name: 'a package signed with another key',
    setup: () => offerUpdate({ mode: 'wrong-key', otherSecretKey: files.other.sec }),
    row: ['update linux-x86_64', 'signature'],
    why: /signed with key [0-9A-F]{16}, not with the launcher's key [0-9A-F]{16}/,
  },
  {
    name: 'a package larger than the limit',
    setup: () => offerUpdate(),
    tamper: (answer) => {
      if (!answer.path.startsWith('/download/zorv-launcher')) return;
      Object.assign(answer, { status: 206, body: Buffer.from([0]) });
      answer.headers['content-range'] = `bytes 0-0/${600 * 1024 * 1024}`;
    },
    row: ['update linux-x86_64', 'package'],
    why: /the package is 600\.0 MiB; the launcher refuses packages over 512 MiB/,
  },
  {
    name: 'a redirect to http',
    https: true,
    tamper: (answer) => {
      if (answer.path !== '/api/launcher/status') return;
      Object.assign(answer, { status: 301, body: Buffer.alloc(0) });
      answer.headers.location = `${site.origin}/api/launcher/status`;
    },
    row: ['GET /status', 'https'],
    why: /redirects to http:\/\/localhost:\d+\/api\/launcher\/status: a release launcher refuses anything but https/,
  },
  {
    name: 'a picture address over http on a release website',
    https: true,
    tamper: jsonEdit('/api/launcher/me', (card) => (card.user.avatarUrl = 'http://cdn.example/avatar.png')),
    row: ['GET /me', 'https addresses'],
    why: /`user\.avatarUrl` is http:\/\/cdn\.example\/avatar\.png, which the launcher's page will not load: use https:\/\//,
  },
  {
    name: 'a package address that is a file',
    setup: () => offerUpdate(),
    tamper: jsonEdit('/download/latest.json', (manifest) =>
      Object.values(manifest.platforms).forEach((entry) => (entry.url = 'file:///etc/passwd')),
    ),
    row: ['update linux-x86_64', 'package'],
    why: /the package address file:\/\/\/etc\/passwd is not an http:\/\/ or https:\/\/ address/,
  },
  {
    name: 'a website that offers TLS 1.3 alone',
    https: true,
    tls: { minVersion: 'TLSv1.3' },
    row: ['website', 'TLS 1.2'],
    why: /^https:\/\/localhost:\d+ completes no TLS 1\.2 handshake \(.+\); the launcher on Windows 10 speaks TLS 1\.2 and nothing newer$/,
  },
  {
    name: 'a slow endpoint',
    setup: () => control(site, 'POST', '/fault', { route: 'GET /updates', kind: 'slow', delayMs: 600 }),
    args: ['--slow-ms', '300'],
    row: ['GET /updates', 'time'],
    why: /took \d+ ms; answer within 300 ms \(the launcher gives up after 8000 ms/,
  },
  {
    name: 'a 500',
    setup: () => control(site, 'POST', '/fault', { route: 'GET /dino', kind: 'status', status: 500 }),
    row: ['GET /dino', 'status'],
    why: /answers 500, expected 200: a server error/,
  },
  {
    name: 'a sign-in link page that 404s',
    tamper: (answer) => answer.path.startsWith('/launcher/link') && Object.assign(answer, { status: 404 }),
    row: ['GET /launcher/link', 'status'],
    why: /answers 404, expected 200/,
  },
];

for (const broken of BROKEN) {
  test(`a broken website fails its check: ${broken.name}`, async () => {
    await broken.setup?.();
    const tls = broken.https
      ? { key: readFileSync(files.key), cert: readFileSync(files.cert), ...broken.tls }
      : undefined;
    const proxy = await startProxy(site.origin, { tls, tamper: broken.tamper });
    try {
      const token = await signIn(site, true);
      const result = await check(proxy.origin, ['--token', token, ...(broken.args ?? [])], {
        NODE_EXTRA_CA_CERTS: files.cert,
      });
      const [endpoint, name] = broken.row;
      const row = rowOf(result, endpoint, name);
      assert.equal(row?.result, 'fail', `${endpoint} ${name}: ${JSON.stringify(row)}`);
      assert.match(row.why, broken.why);
      assert.equal(result.code, 1);
    } finally {
      await proxy.close();
    }
  });
}

// The rows that the OpenAPI document gives: every JSON answer the checker reads turned into a
// list fails the fields check of its exchange, and every call that needs a token answering
// without one fails its 401 check.
test('a website that breaks every exchange of the OpenAPI document fails the check of each', async () => {
  await offerUpdate();
  const tamper = (answer) => {
    if (answer.status === 401) answer.status = 200;
    else if (answer.method === 'GET' && answer.status === 200 && /json/.test(answer.headers['content-type']))
      answer.body = Buffer.from('[]');
  };
  const proxy = await startProxy(site.origin, { tamper });
  try {
    const result = await check(proxy.origin, ['--token', await signIn(site, true), '--slow-ms', '8000']);
    const read = [
      ...CONTRACT.exchanges.filter((e) => e.method === 'GET' && !e.query),
      { ...CONTRACT.manifest, method: 'GET' },
    ];
    assert.ok(read.some((e) => e.path === '/me'));
    for (const { method, path } of read) {
      const row = rowOf(result, `${method} ${path}`, 'fields');
      assert.equal(row?.result, 'fail', `${method} ${path}: ${JSON.stringify(row)}`);
      assert.equal(row.why, 'the answer must be a record, not a list');
    }
    for (const { method, path } of CONTRACT.exchanges.filter((e) => e.token)) {
      const row = rowOf(result, `${method} ${path}`, '401 without a token');
      assert.equal(row?.result, 'fail', `${method} ${path}`);
      assert.match(row.why, /^answers 200 without a token; it must answer 401/);
    }
  } finally {
    await proxy.close();
  }
});

test('a website whose preflights carry no Access-Control-Max-Age gets a warning, not a failure', async () => {
  const proxy = await startProxy(site.origin, {
    tamper: (answer) => answer.method === 'OPTIONS' && delete answer.headers['access-control-max-age'],
  });
  try {
    const result = await check(proxy.origin, ['--slow-ms', '8000']);
    const row = rowOf(result, 'website', 'preflight cache');
    assert.equal(row?.result, 'warn');
    assert.match(row.why, /^no Access-Control-Max-Age on preflights: send 600 \(seconds\)/);
    assert.deepEqual(failures(result), []);
    assert.equal(result.code, 0);
    assert.equal(result.summary.warned, 1);
  } finally {
    await proxy.close();
  }
});

test('an https website and its download host that complete a TLS 1.2 handshake pass the TLS check', async () => {
  await offerUpdate();
  const proxy = await startProxy(site.origin, {
    tls: { key: readFileSync(files.key), cert: readFileSync(files.cert), maxVersion: 'TLSv1.2' },
  });
  try {
    const result = await check(proxy.origin, ['--slow-ms', '8000'], { NODE_EXTRA_CA_CERTS: files.cert });
    assert.deepEqual(rowOf(result, 'website', 'TLS 1.2'), {
      endpoint: 'website',
      check: 'TLS 1.2',
      result: 'pass',
      why: '',
    });
    assert.equal(rowOf(result, 'update linux-x86_64', 'package').result, 'pass');
  } finally {
    await proxy.close();
  }
  const plain = await check(site.origin);
  assert.equal(rowOf(plain, 'website', 'TLS 1.2').result, 'skip');
});

// A website of its own: `answer(req, res)` serves every request.
async function startWebsite(answer) {
  const server = createHttpServer(answer);
  await new Promise((done) => server.listen(0, '127.0.0.1', done));
  return {
    origin: `http://127.0.0.1:${server.address().port}`,
    close: () => {
      server.closeAllConnections();
      return new Promise((done) => server.close(done));
    },
  };
}

test("an endless answer is cut at the launcher's answer limit, and a website that drips its answers ends at the deadline", async () => {
  const chunk = Buffer.alloc(64 * 1024, 0x20);
  const endless = await startWebsite((req, res) => {
    if (req.url !== '/api/launcher/status') return res.writeHead(404).end();
    res.writeHead(200, { 'content-type': 'application/json' });
    const pour = () => {
      while (!res.destroyed && res.write(chunk));
    };
    res.on('drain', pour);
    pour();
  });
  const dripping = await startWebsite((req, res) => {
    res.writeHead(200, { 'content-type': 'application/json' });
    const timer = setInterval(() => res.write(' '), 100);
    res.on('close', () => clearInterval(timer));
  });
  try {
    const cut = await check(endless.origin, ['--slow-ms', '8000']);
    assert.deepEqual(rowOf(cut, 'GET /status', 'status'), {
      endpoint: 'GET /status',
      check: 'status',
      result: 'fail',
      why: 'the answer is longer than 1048576 bytes, more than the launcher reads',
    });
    const stopped = await check(dripping.origin, ['--deadline', '2']);
    assert.equal(stopped.code, 1);
    const row = rowOf(stopped, 'website', 'deadline');
    assert.equal(row?.result, 'fail');
    assert.match(
      row.why,
      /^the checks took longer than --deadline 2 s and stopped (before the first check|after .+); the website answers too slowly$/,
    );
  } finally {
    await Promise.all([endless.close(), dripping.close()]);
  }
});

// The write checks, each row named by the refusal code the website answers: the development
// website as it is passes them; each fault makes its row fail.
const WRITES = [
  {
    code: 'claimed',
    fault: 'a second claim granted',
    row: ['POST /daily', 'second claim refused'],
    setup: () => control(site, 'POST', '/state/daily', { queue: ['ok', 'ok'] }),
    why: /^answers 200 .*: a second claim of the day must be refused$/,
  },
  {
    code: 'claimed',
    fault: 'a second claim refused with another code',
    row: ['POST /daily', 'second claim refused'],
    setup: () => control(site, 'POST', '/state/daily', { queue: ['ok', 'play'] }),
    why: /^refused with "play"; the launcher expects claimed here$/,
  },
  {
    code: 'points',
    fault: 'an item bought without the points',
    row: ['POST /shop', 'unaffordable item refused'],
    tamper: (answer) =>
      answer.path.endsWith('/shop') && Object.assign(answer, { status: 200, body: Buffer.from('{"result":"ok"}') }),
    why: /^answers 200 .*: an item of \d+ points for a player with \d+ must be refused$/,
  },
  {
    code: 'not-allowed',
    fault: 'an unknown mutation done',
    row: ['POST /dino', 'action not allowed refused'],
    setup: () => control(site, 'POST', '/state/dino', { queue: ['ok'] }),
    why: /: a mutation no species has must be refused$/,
  },
  {
    code: 'forbidden',
    fault: 'a player refused with 403',
    row: ['POST /admin', 'forbidden to a player'],
    tamper: (answer) =>
      answer.method === 'POST' && answer.path.endsWith('/admin') && Object.assign(answer, { status: 403 }),
    why: /^answers 403; a refusal answers 400 with a result code/,
  },
];

// Runs the checker with --write and a player's token whose balance is below some shop items.
async function checkWrites(origin) {
  await control(site, 'POST', '/state/me', { points: { balance: 500 } });
  return check(origin, ['--token', await signIn(site, false), '--write', '--slow-ms', '8000']);
}

test('with --write the development website refuses every write the check tries, and nothing is bought', async () => {
  const result = await checkWrites(site.origin);
  assert.deepEqual(failures(result), []);
  assert.equal(result.code, 0);
  for (const {
    code,
    row: [endpoint, name],
  } of WRITES)
    assert.equal(rowOf(result, endpoint, name)?.result, 'pass', `${code}: ${endpoint} ${name}`);
  assert.equal(rowOf(result, 'POST /shop', 'no points taken').result, 'pass');
  const log = (await control(site, 'GET', '/log')).body;
  const written = log
    .filter((entry) => entry.method === 'POST' && entry.authorization)
    .map((entry) => `${entry.path} ${JSON.stringify(entry.body ?? null)}`);
  assert.ok(
    written.every((line) => !line.includes('/vip/buy')),
    'never buys with money',
  );
  const shop = written.filter((line) => line.includes('/shop'));
  assert.deepEqual(
    shop,
    ['/api/launcher/shop {"item":"skin-reroll"}'],
    'one purchase, of an item the player cannot afford',
  );
  const me = (await control(site, 'GET', '/state/me')).body;
  assert.equal(me.points.balance, 550, 'the daily reward alone was added');
});

for (const broken of WRITES) {
  test(`with --write a website that does not refuse fails its row: ${broken.code}, ${broken.fault}`, async () => {
    await broken.setup?.();
    const proxy = await startProxy(site.origin, { tamper: broken.tamper });
    try {
      const result = await checkWrites(proxy.origin);
      const row = rowOf(result, ...broken.row);
      assert.equal(row?.result, 'fail', JSON.stringify(row));
      assert.match(row.why, broken.why);
      assert.equal(result.code, 1);
    } finally {
      await proxy.close();
    }
  });
}

test('--write is refused without a token, on the release website without --i-know, and --i-know alone', async () => {
  const refusals = [
    [[site.origin, '--write'], /--write needs --token/],
    [
      ['https://zorvhold.mn', '--write', '--token', 'T'],
      /--write refused: https:\/\/zorvhold\.mn is the release website/,
    ],
    [[site.origin, '--i-know', '--token', 'T'], /--i-know only goes with --write/],
  ];
  for (const [argv, why] of refusals) {
    const { code, stderr } = await run(COMMAND, argv).catch((failed) => failed);
    assert.equal(code, 2, argv.join(' '));
    assert.match(stderr, why);
  }
  assert.deepEqual((await control(site, 'GET', '/log')).body, [], 'no request was sent');
});

test('without --json: a table with the reason under each failing row, and a summary', async () => {
  await control(site, 'POST', '/fault', { route: 'GET /map', kind: 'status', status: 500 });
  const { code, stdout } = await run(COMMAND, [site.origin, '--token', await signIn(site), '--slow-ms', '8000']).catch(
    (failed) => failed,
  );
  assert.equal(code, 1);
  assert.match(stdout, /^ENDPOINT +CHECK +RESULT$/m);
  assert.match(stdout, /^GET \/map +status +FAIL\n +↳ answers 500, expected 200: a server error$/m);
  assert.match(stdout, /^GET \/status +fields +PASS$/m);
  // The fault also answers the call without a token: its 401 check fails too.
  assert.match(stdout, /^GET \/map +401 without a token +FAIL$/m);
  assert.match(stdout, new RegExp(`^${site.origin}: \\d+ checks: \\d+ passed, 2 failed, 0 warned, \\d+ skipped$`, 'm'));
});

test('a website that cannot be reached exits with 2', async () => {
  const server = createServer();
  await new Promise((done) => server.listen(0, '127.0.0.1', done));
  const { port } = server.address();
  await new Promise((done) => server.close(done));
  const result = await check(`http://127.0.0.1:${port}`);
  assert.equal(result.code, 2);
  assert.equal(result.reached, false);
  assert.match(result.error, /connection was refused/);
});
