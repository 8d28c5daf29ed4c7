// Reads minisign public keys and signatures and checks a signature's trusted comment, the
// way the launcher does before it downloads a package: the key id, the prehashed kind and
// the global signature over the signature and its trusted comment.

import { createPublicKey, verify } from 'node:crypto';

const UNTRUSTED = 'untrusted comment: ';
const TRUSTED = 'trusted comment: ';

export class MinisignError extends Error {}

function linesOf(text) {
  return text.split('\n').map((line) => line.replace(/\r$/, ''));
}

function decodeLine(line, size, what) {
  const bytes = Buffer.from(line, 'base64');
  if (!/^[A-Za-z0-9+/]+={0,2}$/.test(line) || bytes.length !== size)
    throw new MinisignError(`${what} has a malformed line`);
  return bytes;
}

// The public key from the text of a minisign .pub file.
export function parsePublicKey(fileText) {
  const lines = linesOf(fileText);
  if (lines.length < 2 || !lines[0].startsWith(UNTRUSTED))
    throw new MinisignError('the public key is not a minisign .pub file');
  const bytes = decodeLine(lines[1], 2 + 8 + 32, 'the public key');
  if (bytes.toString('latin1', 0, 2) !== 'Ed') throw new MinisignError('the public key is not an Ed25519 key');
  const key = createPublicKey({
    format: 'jwk',
    key: { kty: 'OKP', crv: 'Ed25519', x: bytes.subarray(10).toString('base64url') },
  });
  return { keyId: bytes.subarray(2, 10), key };
}

// The signature from a manifest entry's `signature`: the .minisig file's text in base64.
export function parseSignature(base64File) {
  const lines = linesOf(Buffer.from(base64File.replace(/\s/g, ''), 'base64').toString('utf8'));
  if (lines.length < 4 || !lines[0].startsWith(UNTRUSTED))
    throw new MinisignError('the signature is not the base64 of a .minisig file');
  const bytes = decodeLine(lines[1], 2 + 8 + 64, 'the signature');
  const algorithm = bytes.toString('latin1', 0, 2);
  if (algorithm === 'Ed')
    throw new MinisignError(
      'the signature is of the legacy kind (minisign -l), which the launcher refuses; sign prehashed',
    );
  if (algorithm !== 'ED') throw new MinisignError('the signature uses an unknown algorithm');
  if (!lines[2].startsWith(TRUSTED)) throw new MinisignError('the signature has no trusted comment');
  return {
    keyId: bytes.subarray(2, 10),
    signature: bytes.subarray(10),
    trustedComment: lines[2].slice(TRUSTED.length),
    globalSignature: decodeLine(lines[3], 64, 'the signature'),
  };
}

// Throws unless the signature was made with `publicKey` and its trusted comment is genuine.
export function verifyTrustedComment(publicKey, signature) {
  if (!publicKey.keyId.equals(signature.keyId)) {
    throw new MinisignError(
      `the package was signed with key ${hexId(signature.keyId)}, not with the launcher's key ${hexId(publicKey.keyId)}`,
    );
  }
  const signed = Buffer.concat([signature.signature, Buffer.from(signature.trustedComment, 'utf8')]);
  if (!verify(null, signed, publicKey.key, signature.globalSignature))
    throw new MinisignError('the trusted comment does not match its signature');
}

// minisign shows key ids as the 8 bytes in reverse order, in upper-case hexadecimal.
function hexId(keyId) {
  return Buffer.from(keyId).reverse().toString('hex').toUpperCase();
}

// The release a trusted comment names: "zorv-launcher version=1.2.3 target=linux-x86_64 kind=makeself",
// words separated by single spaces; other key=value words are ignored. Null when it names none.
export function signedRelease(comment, mark) {
  const [first, ...words] = comment.split(' ');
  if (first !== mark) return null;
  const release = {};
  for (const word of words) {
    const equals = word.indexOf('=');
    if (equals < 0) return null;
    const [key, value] = [word.slice(0, equals), word.slice(equals + 1)];
    if (!['version', 'target', 'kind'].includes(key)) continue;
    if (key in release || value === '') return null;
    release[key] = value;
  }
  return release.version && release.target ? release : null;
}
