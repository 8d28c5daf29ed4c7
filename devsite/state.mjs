// Everything one running development website remembers: the scenario pieces, the
// sign-in codes and sessions, the faults and the request log.

import { createHash, randomBytes } from 'node:crypto';
import { FaultBoard } from './faults.mjs';
import { isPlainObject } from './http-util.mjs';
import { samplePieces } from './sample-data.mjs';

const LOG_LIMIT = 5000;

// Keys that would reach an object's prototype instead of the object itself.
const UNSAFE_KEYS = new Set(['__proto__', 'constructor', 'prototype']);

// Merges `patch` into `target`: records are merged key by key, anything else (lists
// included) replaces what was there.
export function deepMerge(target, patch) {
  for (const [key, value] of Object.entries(patch)) {
    if (UNSAFE_KEYS.has(key)) continue;
    if (isPlainObject(value) && isPlainObject(target[key])) deepMerge(target[key], value);
    else target[key] = structuredClone(value);
  }
  return target;
}

// RFC 7636's S256: the challenge is the unpadded base64url of the verifier's SHA-256.
function provesChallenge(verifier, challenge) {
  if (typeof verifier !== 'string' || !/^[A-Za-z0-9._~-]{43,128}$/.test(verifier)) return false;
  return createHash('sha256').update(verifier).digest('base64url') === challenge;
}

export class DevsiteState {
  constructor({ livekit } = {}) {
    this.livekit = livekit;
    this.faults = new FaultBoard();
    this.reset();
  }

  // Back to the sample data: no faults, no codes or sessions, an empty log.
  reset() {
    this.pieces = samplePieces(Date.now(), { livekit: this.livekit });
    this.codes = new Map();
    this.sessions = new Map();
    this.faults.clear();
    this.log = [];
  }

  record(entry) {
    this.log.push(entry);
    if (this.log.length > LOG_LIMIT) this.log.splice(0, this.log.length - LOG_LIMIT);
  }

  // A one-time sign-in code. `admin` (optional) fixes the admin flag of its session;
  // `challenge` (optional, S256) binds it to the verifier whose SHA-256 it is.
  issueCode({ admin, challenge } = {}) {
    const code = randomBytes(24).toString('base64url');
    this.codes.set(code, { admin, challenge });
    return code;
  }

  // Trades a code for a new session token; each code works once, also when the trade
  // fails. A code bound to a challenge needs the verifier behind it. Null for a bad code.
  redeemCode(code, verifier) {
    if (typeof code !== 'string' || !this.codes.has(code)) return null;
    const grant = this.codes.get(code);
    this.codes.delete(code);
    if (grant.challenge !== undefined && !provesChallenge(verifier, grant.challenge)) return null;
    return this.openSession(grant);
  }

  openSession({ admin } = {}) {
    const token = randomBytes(32).toString('base64url');
    this.sessions.set(token, { admin: typeof admin === 'boolean' ? admin : undefined });
    return token;
  }

  // The session named by an "Authorization: Bearer <token>" header, or null.
  sessionFor(authorization) {
    const match = /^Bearer (\S+)$/i.exec(authorization ?? '');
    if (!match || !this.sessions.has(match[1])) return null;
    return { token: match[1], ...this.sessions.get(match[1]) };
  }

  closeSession(token) {
    this.sessions.delete(token);
  }

  // A session's own flag when it was given one, else the player card's.
  isAdmin(session) {
    return session.admin ?? this.pieces.me.user?.admin === true;
  }
}
