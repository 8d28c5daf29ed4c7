// Faults that the control interface puts on launcher API routes, and the two
// rewrites of a normal answer ("missing" and "markup").

export const FAULT_KINDS = ['down', 'slow', 'status', 'malformed', 'missing', 'markup'];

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

// A copy of `value` with every text replaced by MARKUP; keys and other values stay.
export function markedUp(value) {
  if (typeof value === 'string') return MARKUP;
  if (Array.isArray(value)) return value.map(markedUp);
  if (value !== null && typeof value === 'object') {
    return Object.fromEntries(Object.entries(value).map(([k, v]) => [k, markedUp(v)]));
  }
  return value;
}
