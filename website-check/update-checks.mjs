// Checks of self-update: the manifest, and for each of its entries the package (its size from
// the answer's headers, never the whole download) and the signature, as the launcher checks
// them before it downloads anything.

import { CONTRACT } from './contract.mjs';
import { MinisignError, parseSignature, signedRelease, verifyTrustedComment } from './minisign.mjs';
import { FAIL, SKIP } from './report.mjs';

const { manifest: MANIFEST } = CONTRACT;
const MAX_REDIRECTS = 5;
const MIB = 1024 * 1024;

// The package's size as its answer tells it: Content-Range's total for a ranged answer,
// else Content-Length. Null when neither says.
function announcedSize(answer) {
  const total = /\/(\d+)\s*$/.exec(answer.headers.get('content-range') ?? '')?.[1];
  const length = answer.status === 206 ? total : answer.headers.get('content-length');
  return length === undefined || length === null ? null : Number(length);
}

// Asks for the package's first byte, following redirects as the launcher does (https only on a
// release website), and reads only the headers. Answers the problem in words, or ''.
async function packageProblem(site, url) {
  let address;
  try {
    address = new URL(url);
  } catch {
    return `the package address ${JSON.stringify(url)} is not a whole address such as https://zorvhold.mn/download/…`;
  }
  for (let hop = 0; hop <= MAX_REDIRECTS; hop++) {
    if (!['http:', 'https:'].includes(address.protocol)) {
      return `the package address ${address.href} is not an http:// or https:// address; the launcher downloads only over https:// (http:// only from a development website)`;
    }
    if (site.release && address.protocol !== 'https:') return `the package address ${address.href} is not https://`;
    const answer = await site.fetch(address.href, {
      headers: { range: 'bytes=0-0' },
      timeoutMs: 30000,
      readBody: false,
    });
    if (answer.error) return `the package does not answer: ${answer.error}`;
    const location = answer.headers.get('location');
    if (answer.status >= 300 && answer.status < 400 && location) {
      address = new URL(location, address);
      continue;
    }
    site.downloadOrigins.add(address.origin);
    if (answer.status !== 200 && answer.status !== 206) return `the package answers ${answer.status}`;
    const size = announcedSize(answer);
    if (size === null)
      return 'the package answer gives no size (Content-Length); the launcher cannot tell a whole download from a cut one';
    if (size > MANIFEST.maxPackageBytes) {
      return `the package is ${(size / MIB).toFixed(1)} MiB; the launcher refuses packages over ${MANIFEST.maxPackageBytes / MIB} MiB`;
    }
    return '';
  }
  return `the package address redirects more than ${MAX_REDIRECTS} times`;
}

// `linux-x86_64-makeself` → target `linux-x86_64`: the platform key without the installer kind.
function targetOf(key) {
  return key.split('-').slice(0, 2).join('-');
}

function signatureChecks(report, endpoint, entry, key, version, publicKey) {
  let signature;
  try {
    signature = parseSignature(entry.signature);
  } catch (error) {
    if (!(error instanceof MinisignError)) throw error;
    report.add(endpoint, 'signature', FAIL, error.message);
    return;
  }
  if (!publicKey)
    report.add(endpoint, 'signature', SKIP, "give --public-key with the launcher's minisign public key to verify it");
  else {
    try {
      verifyTrustedComment(publicKey, signature);
      report.expect(endpoint, 'signature', '');
    } catch (error) {
      if (!(error instanceof MinisignError)) throw error;
      report.expect(endpoint, 'signature', error.message);
    }
  }
  const release = signedRelease(signature.trustedComment, MANIFEST.signedCommentMark);
  const target = targetOf(key);
  let why = '';
  if (!release)
    why = `the trusted comment "${signature.trustedComment}" does not name a release ("${MANIFEST.signedCommentMark} version=… target=…")`;
  else if (release.version !== version)
    why = `the package is signed as version ${release.version}, but the manifest offers ${version}`;
  else if (release.target !== target)
    why = `the package is signed for ${release.target}, but offered under ${key} (target ${target})`;
  report.expect(endpoint, 'signed release', why);
}

export async function checkUpdate(site, publicKey) {
  const endpoint = `GET ${MANIFEST.path}`;
  site.report.step(endpoint);
  const answer = await site.request(MANIFEST.path, {
    headers: { accept: 'application/json' },
    timeoutMs: MANIFEST.timeoutMs,
  });
  const manifest = site.judge(endpoint, answer, {
    statuses: Object.keys(MANIFEST.answers).map(Number),
    schemaFor: MANIFEST.answers,
    contentType: CONTRACT.jsonContentType,
    timeoutMs: MANIFEST.timeoutMs,
  });
  if (answer.status === 204) return site.report.add(endpoint, 'entries', SKIP, 'no update on offer (204)');
  if (!manifest?.platforms || typeof manifest.version !== 'string') return;
  for (const [key, entry] of Object.entries(manifest.platforms)) {
    if (typeof entry?.url !== 'string' || typeof entry?.signature !== 'string') continue;
    const entryName = `update ${key}`;
    site.report.step(entryName);
    site.report.expect(entryName, 'package', await packageProblem(site, entry.url));
    signatureChecks(site.report, entryName, entry, key, manifest.version, publicKey);
  }
}
