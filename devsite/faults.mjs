// Faults that the control interface puts on launcher API routes, and the three
// rewrites of a normal answer ("missing", "markup" and "retype").

export const FAULT_KINDS = ['down', 'slow', 'status', 'malformed', 'missing', 'markup', 'retype'];

// What "retype" puts in place of a field, by the fault's `as`.
export const WRONG_KINDS = ['object', 'array', 'swap', 'null'];

// An object that cannot be turned into a text or a number: as JSON can send it, with the
// members that such a conversion calls set to null.
export const UNCONVERTIBLE = Object.freeze({ toString: null, valueOf: null });

// The values "swap" gives a text field and a field of any other kind: each plain to spot
// when a page draws it.
export const SWAPPED_NUMBER = 987654321;
export const SWAPPED_TEXT = 'wrong-kind';

// Put in place of every text of an answer by the "markup" fault: the page must show it
// as text and never run it.
export const MARKUP = '<img src=x onerror="window.__pwned=1"><b>bold</b>';

// A 200 answer that is not JSON: the start of an object cut off in the middle.
export const MALFORMED_BODY = '{"result":"ok","broken":';

export class FaultBoard {
  #faults = new Map();

  set(route, fault) {
    this.#faults.set(route, { ...fault });
  }

  clear(route) {
    if (route === undefined) this.#faults.clear();
    else this.#faults.delete(route);
  }

  // The fault for one request to `route` ("GET /status"), counting down its `times`.
  take(route) {
    const key = this.#faults.has(route) ? route : this.#faults.has('*') ? '*' : null;
    if (key === null) return null;
    const fault = this.#faults.get(key);
    if (fault.times !== undefined && --fault.times <= 0) this.#faults.delete(key);
    return fault;
  }
}

// A copy of `value` without the fields named by `paths`: "a.b" walks into records,
// "list[].field" into every entry of a list.
export function withoutPaths(value, paths) {
  const copy = structuredClone(value);
  for (const path of paths) removePath(copy, path.split('.'));
  return copy;
}

function removePath(node, [head, ...rest]) {
  if (node === null || typeof node !== 'object') return;
  const each = head.endsWith('[]');
  const key = each ? head.slice(0, -2) : head;
  if (!each && rest.length === 0) {
    delete node[key];
    return;
  }
  const next = node[key];
  const targets = each ? (Array.isArray(next) ? next : []) : [next];
  for (const target of targets) {
    if (rest.length) removePath(target, rest);
  }
}

function wrongKind(value, as) {
  if (as === 'object') return { ...UNCONVERTIBLE };
  if (as === 'array') return [{ ...UNCONVERTIBLE }];
  if (as === 'null') return null;
  return typeof value === 'string' ? SWAPPED_NUMBER : SWAPPED_TEXT;
}

const isContainer = (value) => value !== null && typeof value === 'object';

// A copy of `value` with the fields named by `paths` (as for withoutPaths) given a wrong kind
// `as` (one of WRONG_KINDS), or without `paths` every field that holds no record or list.
export function retyped(value, as, paths) {
  if (paths) {
    const copy = structuredClone(value);
    for (const path of paths) retypePath(copy, path.split('.'), as);
    return copy;
  }
  if (Array.isArray(value)) return value.map((entry) => retyped(entry, as));
  if (isContainer(value)) return Object.fromEntries(Object.entries(value).map(([k, v]) => [k, retyped(v, as)]));
  return wrongKind(value, as);
}

function retypePath(node, [head, ...rest], as) {
  if (!isContainer(node)) return;
  const each = head.endsWith('[]');
  const key = each ? head.slice(0, -2) : head;
  if (!Object.hasOwn(node, key)) return;
  if (!each && rest.length === 0) {
    node[key] = wrongKind(node[key], as);
    return;
  }
  if (each && rest.length === 0) {
    if (Array.isArray(node[key])) node[key] = node[key].map((entry) => wrongKind(entry, as));
    return;
  }
  for (const target of each ? (Array.isArray(node[key]) ? node[key] : []) : [node[key]]) retypePath(target, rest, as);
}

// A copy of `value` with every text replaced by MARKUP; keys and other values stay.
export function markedUp(value) {
  if (typeof value === 'string') return MARKUP;
  if (Array.isArray(value)) return value.map(markedUp);
  if (value !== null && typeof value === 'object') {
    return Object.fromEntries(Object.entries(value).map(([k, v]) => [k, markedUp(v)]));
  }
  return value;
}
