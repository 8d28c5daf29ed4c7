// The control interface: tests and developers steer the website through it (scenario
// pieces, faults, sessions, codes, the request log). Bound to 127.0.0.1 only.

import { markPaid } from './api-shop.mjs';
import { UPDATE_MODES } from './download.mjs';
import { FAULT_KINDS, WRONG_KINDS } from './faults.mjs';
import { BodyTooLarge, isPlainObject, parseBody, readBody, sendJson } from './http-util.mjs';
import { LONG_LISTS } from './long-lists.mjs';
import { deepMerge } from './state.mjs';

const FAULT_ROUTE = /^(\*|(GET|POST) \/\S*)$/;

class BadRequest extends Error {}

function check(condition, message) {
  if (!condition) throw new BadRequest(message);
}

function optionalInteger(value, min, max, name) {
  check(
    value === undefined || (Number.isInteger(value) && value >= min && value <= max),
    `${name} must be an integer from ${min} to ${max}`,
  );
}

function readFault(body) {
  check(typeof body.route === 'string' && FAULT_ROUTE.test(body.route), 'route must be "*" or like "GET /status"');
  check(FAULT_KINDS.includes(body.kind), `kind must be one of ${FAULT_KINDS.join(', ')}`);
  optionalInteger(body.status, 100, 599, 'status');
  optionalInteger(body.delayMs, 0, 600000, 'delayMs');
  optionalInteger(body.times, 1, 1e9, 'times');
  if (body.kind === 'retype') {
    check(WRONG_KINDS.includes(body.as), `as must be one of ${WRONG_KINDS.join(', ')}`);
    check(
      body.paths === undefined || (Array.isArray(body.paths) && body.paths.every((p) => typeof p === 'string' && p)),
      'paths must be a list of field paths',
    );
  }
  return {
    kind: body.kind,
    status: body.status ?? 500,
    delayMs: body.delayMs ?? 9000,
    times: body.times,
    as: body.as,
    paths: body.paths,
  };
}

// What GET /state/{name} shows: the piece, with the LiveKit secret left out.
function shownPiece(name, piece) {
  if (name !== 'voice') return piece;
  const { secret, ...livekit } = piece.livekit ?? {};
  return { ...piece, livekit: { ...livekit, secretSet: Boolean(secret) } };
}

function mergeInto(state, name, patch) {
  if (name === 'update' && 'mode' in patch)
    check(UPDATE_MODES.includes(patch.mode), `mode must be one of ${UPDATE_MODES.join(', ')}`);
  const { paid, ...rest } = patch;
  if (name === 'vip' && paid !== undefined) check(markPaid(state, paid), `no invoice ${JSON.stringify(paid)}`);
  deepMerge(state.pieces[name], name === 'vip' ? rest : patch);
}

function route(devsite, method, path, body) {
  const { state } = devsite;
  const input = isPlainObject(body) ? body : {};
  const stateName = /^\/state\/([a-z]+)$/.exec(path)?.[1];

  if (method === 'POST' && path === '/reset') {
    state.reset();
    return { ok: true };
  }
  if (method === 'POST' && path === '/fault') {
    state.faults.set(input.route, readFault(input));
    return { ok: true };
  }
  if (method === 'DELETE' && path === '/fault') {
    state.faults.clear(typeof input.route === 'string' ? input.route : undefined);
    return { ok: true };
  }
  if (method === 'POST' && path === '/long') {
    check(Object.hasOwn(LONG_LISTS, input.list), `list must be one of ${Object.keys(LONG_LISTS).join(', ')}`);
    check(
      Number.isInteger(input.count) && input.count >= 0 && input.count <= 100000,
      'count must be an integer from 0 to 100000',
    );
    LONG_LISTS[input.list](state.pieces, input.count);
    return { ok: true };
  }
  if (method === 'POST' && path === '/session') return { token: state.openSession({ admin: input.admin }) };
  if (method === 'POST' && path === '/code')
    return { code: state.issueCode({ admin: input.admin, challenge: input.challenge }) };
  if (method === 'GET' && path === '/log') return state.log;
  if (method === 'DELETE' && path === '/log') {
    state.log = [];
    return { ok: true };
  }
  if (stateName && Object.hasOwn(state.pieces, stateName)) {
    if (method === 'GET') return shownPiece(stateName, state.pieces[stateName]);
    if (method === 'POST') {
      check(isPlainObject(body), 'the body must be a JSON object');
      mergeInto(state, stateName, body);
      return shownPiece(stateName, state.pieces[stateName]);
    }
  }
  return null;
}

// Only programs talk to the control interface. A browser request carries an Origin
// header, and a page must not be able to steer the website (its update mode names
// files to sign).
function fromBrowser(req) {
  const port = req.socket.localPort;
  const host = String(req.headers.host ?? '').toLowerCase();
  return req.headers.origin !== undefined || ![`127.0.0.1:${port}`, `localhost:${port}`].includes(host);
}

export async function handleControl(devsite, req, res) {
  if (fromBrowser(req)) return sendJson(res, 403, { error: 'the control interface takes no browser requests' });
  let body;
  try {
    body = parseBody(await readBody(req));
  } catch (error) {
    if (error instanceof BodyTooLarge) return sendJson(res, 413, { error: error.message });
    throw error;
  }
  if (typeof body === 'string') return sendJson(res, 400, { error: 'the body is not JSON' });
  const path = new URL(req.url, 'http://127.0.0.1').pathname;
  try {
    const answer = route(devsite, req.method, path, body);
    if (answer === null) return sendJson(res, 404, { error: `no control route ${req.method} ${path}` });
    sendJson(res, 200, answer);
  } catch (error) {
    if (error instanceof BadRequest) return sendJson(res, 400, { error: error.message });
    throw error;
  }
}
