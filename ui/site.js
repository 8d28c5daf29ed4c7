// The website client and the player's session: every call to the launcher API goes through
// `api`, and the session says when the player is signed in and when no longer.
import { invoke, store, stored } from './page.js';

// The development website, until the host names the website of its build.
let site = 'http://localhost:3262';

export async function findSite() {
  try {
    const url = await invoke('site_url');
    if (typeof url === 'string' && url) site = url.replace(/\/+$/, '');
  } catch {
    // Outside the launcher the development website stays.
  }
}

export function openSite(path) {
  invoke('open_link', { url: site + path }).catch(() => {});
}

// ---- Session ----

const TOKEN_KEY = 'zorv.token';

export const token = () => stored(TOKEN_KEY, null) || null;

export function setToken(value) {
  store(TOKEN_KEY, typeof value === 'string' && value ? value : null);
}

// Says "signed-in" with each player card drawn (the card as `detail`) and "signed-out" when the
// session ends, whoever ends it: the sign-out button, a 401 to a call made with the token.
export const session = new EventTarget();

// A new era begins at every sign-out, so the answer to a call made with the token under an
// earlier one can tell that it came too late.
let era = {};

export function showSignedIn(card) {
  session.dispatchEvent(new CustomEvent('signed-in', { detail: card }));
}

export function showSignedOut() {
  era = {};
  session.dispatchEvent(new Event('signed-out'));
}

// A call made with the token whose session ended before its answer: the answer changes nothing.
class SessionEnded extends Error {}
export const ended = (error) => error instanceof SessionEnded;

// ---- Client ----

// The website's answer as text, for a caller that looks at it before parsing it.
export async function apiText(path, { method = 'GET', body, auth = false, timeoutMs = 8000 } = {}) {
  const asked = era;
  const late = () => auth && asked !== era;
  const headers = {};
  if (body !== undefined) headers['content-type'] = 'application/json';
  if (auth) headers.authorization = `Bearer ${token() ?? ''}`;
  const abort = new AbortController();
  const timer = setTimeout(() => abort.abort(), timeoutMs);
  try {
    const res = await fetch(`${site}/api/launcher${path}`, {
      method,
      headers,
      body: body === undefined ? undefined : JSON.stringify(body),
      signal: abort.signal,
    });
    // A late 401 belongs to a session that has ended already; it must not end a newer one.
    if (res.status === 401 && auth && !late()) {
      setToken(null);
      showSignedOut();
    }
    if ((res.status < 200 || res.status > 299) && res.status !== 400) throw new Error(`HTTP ${res.status}`);
    const answer = await res.text();
    if (late()) throw new SessionEnded('session ended');
    return answer;
  } catch (error) {
    throw late() ? new SessionEnded('session ended') : error;
  } finally {
    clearTimeout(timer);
  }
}

export async function api(path, options) {
  return JSON.parse(await apiText(path, options));
}
