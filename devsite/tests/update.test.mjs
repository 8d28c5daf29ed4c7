import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { randomBytes } from 'node:crypto';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { promisify } from 'node:util';
import { problems } from '../../website-check/contract.mjs';
import { control, makeMinisignKeys, useDevsite } from './helpers.mjs';

const run = promisify(execFile);
const site = useDevsite();

let dir;
let packageFile;
let packageBytes;
let keys;

before(async () => {
  dir = mkdtempSync(join(tmpdir(), 'devsite-update-'));
  keys = await makeMinisignKeys(dir, ['launcher', 'other']);
  packageBytes = randomBytes(64 * 1024);
  packageFile = join(dir, 'zorv-launcher-1.2.4.run');
  writeFileSync(packageFile, packageBytes);
});
after(() => rmSync(dir, { recursive: true, force: true }));

function offer(patch) {
  return control(site, 'POST', '/state/update', {
    version: '1.2.3',
    packageFile,
    secretKey: keys.launcher.sec,
    signedVersion: null,
    ...patch,
  });
}

const manifest = () => fetch(`${site.origin}/download/latest.json`);

// Downloads the package of a manifest and checks it with minisign and the launcher's key.
async function downloadAndVerify(entry) {
  const bytes = Buffer.from(await (await fetch(entry.url)).arrayBuffer());
  const file = join(dir, `download-${randomBytes(4).toString('hex')}`);
  writeFileSync(file, bytes);
  writeFileSync(`${file}.minisig`, Buffer.from(entry.signature, 'base64'));
  const verified = await run('minisign', [
    '-V',
    '-q',
    '-p',
    keys.launcher.pub,
    '-m',
    file,
    '-x',
    `${file}.minisig`,
  ]).then(
    () => true,
    () => false,
  );
  return { bytes, verified };
}

test('no offer answers 204', async () => {
  const res = await manifest();
  assert.equal(res.status, 204);
  assert.equal(await res.text(), '');
});

test('a newer version is offered with a signed package that verifies', async () => {
  await offer({ mode: 'newer', notes: 'Faster map', targets: ['linux-x86_64', 'linux-x86_64-makeself'] });
  const res = await manifest();
  assert.equal(res.status, 200);
  const body = await res.json();
  assert.deepEqual(problems('manifest.schema.json', body), []);
  assert.equal(body.version, '1.2.4');
  assert.equal(body.notes, 'Faster map');
  assert.ok(!Number.isNaN(Date.parse(body.pub_date)));
  assert.deepEqual(Object.keys(body.platforms), ['linux-x86_64', 'linux-x86_64-makeself']);
  const entry = body.platforms['linux-x86_64'];
  assert.equal(entry.url, `${site.origin}/download/zorv-launcher-1.2.4.run`);
  assert.match(
    Buffer.from(entry.signature, 'base64').toString(),
    /^untrusted comment: .*\n.+\ntrusted comment: zorv-launcher version=1\.2\.4 target=linux-x86_64\n.+\n$/,
  );
  const { bytes, verified } = await downloadAndVerify(entry);
  assert.ok(bytes.equals(packageBytes));
  assert.ok(verified);
});

test('same and older offers carry the running version or one below it', async () => {
  for (const [mode, version, expected] of [
    ['same', '1.2.3', '1.2.3'],
    ['older', '1.2.3', '1.2.2'],
    ['older', '2.0.0', '1.99.99'],
    ['newer', '0.4.9', '0.4.10'],
  ]) {
    await offer({ mode, version });
    assert.equal((await (await manifest()).json()).version, expected, `${mode} of ${version}`);
  }
  await offer({ mode: 'newer', offerVersion: '3.0.0' });
  assert.equal((await (await manifest()).json()).version, '3.0.0');
});

test('the signature names the release, or the version it is told to', async () => {
  const comment = async () => {
    const entry = (await (await manifest()).json()).platforms['linux-x86_64-makeself'];
    return /\ntrusted comment: (.*)\n/.exec(Buffer.from(entry.signature, 'base64').toString())[1];
  };
  await offer({ mode: 'newer', targets: ['linux-x86_64-makeself', 'linux-x86_64'] });
  assert.equal(await comment(), 'zorv-launcher version=1.2.4 target=linux-x86_64 kind=makeself');
  await offer({ mode: 'newer', offerVersion: '9.9.9', signedVersion: '0.4.0', targets: ['linux-x86_64-makeself'] });
  assert.equal(await comment(), 'zorv-launcher version=0.4.0 target=linux-x86_64 kind=makeself');
  assert.equal((await (await manifest()).json()).version, '9.9.9');
});

test('a Windows installer is offered beside the package, signed for Windows', async () => {
  const windowsBytes = randomBytes(32 * 1024);
  const windowsPackageFile = join(dir, 'zorv-launcher-1.2.4-windows-x86_64-setup.exe');
  writeFileSync(windowsPackageFile, windowsBytes);
  await offer({ mode: 'newer', targets: ['linux-x86_64'], windowsPackageFile });
  const offered = await (await manifest()).json();
  assert.deepEqual(problems('manifest.schema.json', offered), []);
  const { platforms } = offered;
  assert.deepEqual(Object.keys(platforms).sort(), ['linux-x86_64', 'windows-x86_64', 'windows-x86_64-nsis']);
  assert.deepEqual(platforms['windows-x86_64'], platforms['windows-x86_64-nsis']);

  const windows = await downloadAndVerify(platforms['windows-x86_64-nsis']);
  assert.ok(windows.bytes.equals(windowsBytes));
  assert.ok(windows.verified);
  const comment = /\ntrusted comment: (.*)\n/.exec(
    Buffer.from(platforms['windows-x86_64-nsis'].signature, 'base64').toString(),
  )[1];
  assert.equal(comment, 'zorv-launcher version=1.2.4 target=windows-x86_64 kind=nsis');
  assert.ok((await downloadAndVerify(platforms['linux-x86_64'])).bytes.equals(packageBytes));

  await offer({ mode: 'newer', windowsPackageFile: null });
  assert.equal((await fetch(platforms['windows-x86_64'].url)).status, 404);
});

test('a tampered package or a foreign key fails verification', async () => {
  await offer({ mode: 'tampered' });
  const tampered = await downloadAndVerify((await (await manifest()).json()).platforms['linux-x86_64']);
  assert.equal(tampered.bytes.length, packageBytes.length);
  assert.equal([...tampered.bytes].filter((b, i) => b !== packageBytes[i]).length, 1);
  assert.ok(!tampered.verified);

  for (const patch of [{ otherSecretKey: keys.other.sec }, { otherSecretKey: null }]) {
    await offer({ mode: 'wrong-key', ...patch });
    const foreign = await downloadAndVerify((await (await manifest()).json()).platforms['linux-x86_64']);
    assert.ok(foreign.bytes.equals(packageBytes));
    assert.ok(!foreign.verified, JSON.stringify(patch));
  }
});

test('a truncated download ends before the promised length', async () => {
  await offer({ mode: 'truncated' });
  const entry = (await (await manifest()).json()).platforms['linux-x86_64'];
  const res = await fetch(entry.url);
  assert.equal(res.headers.get('content-length'), String(packageBytes.length));
  await assert.rejects(res.arrayBuffer());
});

test('malformed manifests: not JSON, or without a version', async () => {
  await offer({ mode: 'malformed' });
  const text = await (await manifest()).text();
  assert.throws(() => JSON.parse(text), SyntaxError);
  await offer({ mode: 'no-version' });
  const body = await (await manifest()).json();
  assert.ok(!('version' in body));
  assert.deepEqual(problems('manifest.schema.json', body), ['`version` is missing']);
  assert.ok(body.platforms['linux-x86_64'].signature);
});

test('only the configured package is served, and bad modes are refused', async () => {
  await offer({ mode: 'newer' });
  for (const name of ['other.run', 'launcher.key', '..%2Flauncher.key', '%E0%A4%A']) {
    assert.equal((await fetch(`${site.origin}/download/${name}`)).status, 404, name);
  }
  assert.equal((await control(site, 'POST', '/state/update', { mode: 'sideways' })).status, 400);
});

test('a release folder is served as the website would serve it, each package on this website', async () => {
  const release = join(dir, 'release');
  mkdirSync(release);
  const name = 'zorv-launcher-1.2.4-linux-x86_64.run';
  writeFileSync(join(release, name), packageBytes);
  writeFileSync(join(release, 'SHA256SUMS'), 'not offered\n');
  await run('minisign', [
    '-S',
    '-s',
    keys.launcher.sec,
    '-m',
    join(release, name),
    '-t',
    'zorv-launcher version=1.2.4 target=linux-x86_64 kind=makeself',
  ]);
  const signature = readFileSync(join(release, `${name}.minisig`)).toString('base64');
  const entry = { url: `https://zorvhold.example/download/${name}`, signature };
  const released = {
    version: '1.2.4',
    notes: 'Released',
    pub_date: '2026-01-02T03:04:05Z',
    platforms: { 'linux-x86_64': entry, 'linux-x86_64-makeself': entry },
  };
  writeFileSync(join(release, 'latest.json'), JSON.stringify(released));

  await control(site, 'POST', '/state/update', { mode: 'release', releaseDir: release });
  const body = await (await manifest()).json();
  const served = { url: `${site.origin}/download/${name}`, signature };
  assert.deepEqual(body, { ...released, platforms: { 'linux-x86_64': served, 'linux-x86_64-makeself': served } });
  const { bytes, verified } = await downloadAndVerify(body.platforms['linux-x86_64']);
  assert.ok(bytes.equals(packageBytes));
  assert.ok(verified);
  // Only the packages the manifest names: not the folder's other files.
  for (const other of ['SHA256SUMS', `${name}.minisig`]) {
    assert.equal((await fetch(`${site.origin}/download/${other}`)).status, 404, other);
  }
});
