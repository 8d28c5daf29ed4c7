// Self-update: the manifest at /download/latest.json and the package it names.
// The offer mode (set through the control interface) decides what is served; in mode "release"
// a folder written by packaging/release is served as the real website would serve it.

import { readFile } from 'node:fs/promises';
import { basename, join } from 'node:path';
import { requestOrigin, send, sendEmpty, sendJson } from './http-util.mjs';

export const UPDATE_MODES = [
  'none',
  'newer',
  'older',
  'same',
  'tampered',
  'wrong-key',
  'truncated',
  'malformed',
  'no-version',
  'release',
];

const MANIFEST_PATH = '/download/latest.json';

function parseVersion(text) {
  const match = /^(\d+)\.(\d+)\.(\d+)(?:-[0-9A-Za-z.-]+)?$/.exec(String(text ?? ''));
  return match ? match.slice(1, 4).map(Number) : null;
}

// A version just above or just below `version`.
function versionBeside(version, direction) {
  const parts = parseVersion(version);
  if (!parts) throw new Error(`update.version "${version}" is not a version such as 1.2.3`);
  const [major, minor, patch] = parts;
  if (direction > 0) return `${major}.${minor}.${patch + 1}`;
  if (patch > 0) return `${major}.${minor}.${patch - 1}`;
  if (minor > 0) return `${major}.${minor - 1}.99`;
  if (major > 0) return `${major - 1}.99.99`;
  return `${major}.${minor}.${patch}-0`;
}

// The version offered: the set `offerVersion`, else one beside the launcher's version.
function offeredVersion(piece) {
  if (piece.offerVersion) return piece.offerVersion;
  if (piece.mode === 'same') return piece.version;
  return versionBeside(piece.version, piece.mode === 'older' ? -1 : 1);
}

// The Windows installer, when one is set, is offered under these keys.
const WINDOWS_TARGETS = ['windows-x86_64-nsis', 'windows-x86_64'];

// The packages on offer: the main package under `targets`, and the Windows installer.
function offeredPackages(piece) {
  const packages = [{ file: piece.packageFile, targets: piece.targets ?? [] }];
  if (piece.windowsPackageFile) packages.push({ file: piece.windowsPackageFile, targets: WINDOWS_TARGETS });
  return packages;
}

// The signature's trusted comment names the release, as packaging/sign-update writes it: the
// offered version (or `signedVersion`, to offer a genuine package under a false version) and the
// system of the package's first target, with its installer kind when that target names one.
function releaseComment(piece, targets) {
  const [os, arch, kind] = (targets[0] ?? 'linux-x86_64').split('-');
  const version = piece.signedVersion ?? offeredVersion(piece);
  return `zorv-launcher version=${version} target=${os}-${arch}${kind ? ` kind=${kind}` : ''}`;
}

// The release folder's manifest, each package's address moved to this website, and the names
// of the packages it offers.
async function releaseManifest(piece, origin) {
  const body = JSON.parse(await readFile(join(piece.releaseDir, 'latest.json'), 'utf8'));
  const names = new Set();
  for (const entry of Object.values(body.platforms ?? {})) {
    const name = basename(new URL(entry.url).pathname);
    names.add(name);
    entry.url = `${origin}/download/${encodeURIComponent(name)}`;
  }
  return { body, names };
}

async function manifest(devsite, req, res) {
  const piece = devsite.state.pieces.update;
  if (piece.mode === 'none') return sendEmpty(res, 204);
  if (piece.mode === 'release') return sendJson(res, 200, (await releaseManifest(piece, requestOrigin(req))).body);
  if (piece.mode === 'malformed') return send(res, 200, 'application/json; charset=utf-8', '<html>update server error');
  if (!piece.packageFile || !piece.secretKey) {
    return send(
      res,
      500,
      'text/plain; charset=utf-8',
      'devsite: set update.packageFile and update.secretKey through the control interface\n',
    );
  }
  const key =
    piece.mode === 'wrong-key' ? piece.otherSecretKey || (await devsite.signer.throwawaySecretKey()) : piece.secretKey;
  const platforms = {};
  for (const { file, targets } of offeredPackages(piece)) {
    const minisig = await devsite.signer.sign(file, key, releaseComment(piece, targets));
    const entry = {
      url: `${requestOrigin(req)}/download/${encodeURIComponent(basename(file))}`,
      signature: Buffer.from(minisig, 'utf8').toString('base64'),
    };
    for (const target of targets) platforms[target] = entry;
  }
  const body = {
    version: offeredVersion(piece),
    ...(piece.notes ? { notes: piece.notes } : {}),
    pub_date: piece.pubDate ?? new Date().toISOString(),
    platforms,
  };
  if (piece.mode === 'no-version') delete body.version;
  sendJson(res, 200, body);
}

// Serves the packages named in the manifest, and nothing else.
async function packageFile(devsite, req, res, name) {
  const piece = devsite.state.pieces.update;
  if (piece.mode === 'release') {
    const { names } = await releaseManifest(piece, requestOrigin(req));
    if (!names.has(name)) return send(res, 404, 'text/plain', 'not found\n');
    return send(res, 200, 'application/octet-stream', await readFile(join(piece.releaseDir, name)));
  }
  const file =
    piece.packageFile &&
    offeredPackages(piece).find((offered) => offered.file && name === basename(offered.file))?.file;
  if (!file) return send(res, 404, 'text/plain', 'not found\n');
  const bytes = await readFile(file);
  const type = 'application/octet-stream';
  if (piece.mode === 'tampered') {
    bytes[bytes.length >> 1] ^= 0x01;
  } else if (piece.mode === 'truncated') {
    // Promise the whole package, send half of it, then break the connection.
    res.writeHead(200, { 'content-type': type, 'content-length': bytes.length, 'cache-control': 'no-store' });
    res.write(bytes.subarray(0, bytes.length >> 1), () => res.destroy());
    return;
  }
  send(res, 200, type, bytes);
}

function safeDecode(text) {
  try {
    return decodeURIComponent(text);
  } catch {
    return null;
  }
}

export async function handleDownload(devsite, req, res, url) {
  if (req.method !== 'GET' || !url.pathname.startsWith('/download/')) return false;
  if (url.pathname === MANIFEST_PATH) await manifest(devsite, req, res);
  else await packageFile(devsite, req, res, safeDecode(url.pathname.slice('/download/'.length)));
  return true;
}
