// Cross-origin rules of the launcher API: the launcher's page runs on its own origin
// and calls the website with an authorization header and JSON bodies.

// "zorv://app" is the Linux build's page origin, "https://zorv.localhost" the Windows one.
const LAUNCHER_ORIGINS = new Set(['zorv://app', 'https://zorv.localhost']);

// Pages served from loopback (the browser tests of the launcher page).
const LOOPBACK_PAGE_ORIGIN = /^http:\/\/(localhost|127\.0\.0\.1|\[::1\])(:\d{1,5})?$/;

function isAllowedOrigin(origin) {
  return typeof origin === 'string' && (LAUNCHER_ORIGINS.has(origin) || LOOPBACK_PAGE_ORIGIN.test(origin));
}

// Headers for every launcher API answer and preflight. The allowed headers are listed
// explicitly: a "*" does not cover authorization in every engine.
export function corsHeaders(origin) {
  const headers = {
    'access-control-allow-headers': 'authorization, content-type',
    'access-control-allow-methods': 'GET, POST, OPTIONS',
    vary: 'Origin',
  };
  if (isAllowedOrigin(origin)) headers['access-control-allow-origin'] = origin;
  return headers;
}

// How long an engine may keep a preflight's answer, in seconds: ten minutes, the most that
// WebKit keeps one (Chromium keeps up to two hours). Without it each engine keeps one for 5 s.
export const PREFLIGHT_MAX_AGE_S = 600;

// Headers of a preflight answer.
export function preflightHeaders(origin) {
  return { ...corsHeaders(origin), 'access-control-max-age': String(PREFLIGHT_MAX_AGE_S) };
}
