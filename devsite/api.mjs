// The launcher API under /api/launcher: CORS, faults set through the control
// interface, the bearer-token check, and dispatch to the route handlers.

import { corsHeaders, preflightHeaders } from './cors.mjs';
import { MALFORMED_BODY, markedUp, retyped, withoutPaths } from './faults.mjs';
import { isPlainObject, requestOrigin, send, sendEmpty, sendJson } from './http-util.mjs';
import { routes as adminRoutes } from './api-admin.mjs';
import { routes as dinoRoutes } from './api-dino.mjs';
import { routes as mapRoutes } from './api-map.mjs';
import { routes as playerRoutes } from './api-player.mjs';
import { routes as publicRoutes } from './api-public.mjs';
import { routes as sessionRoutes } from './api-session.mjs';
import { routes as shopRoutes } from './api-shop.mjs';
import { routes as voiceRoutes } from './api-voice.mjs';

const API_PREFIX = '/api/launcher';

const ROUTES = new Map(
  [publicRoutes, sessionRoutes, playerRoutes, shopRoutes, dinoRoutes, mapRoutes, adminRoutes, voiceRoutes]
    .flat()
    .map((route) => [`${route.method} ${route.path}`, route]),
);

export function isApiPath(pathname) {
  return pathname === API_PREFIX || pathname.startsWith(`${API_PREFIX}/`);
}

export async function handleApi(devsite, req, res, url, body) {
  const cors = corsHeaders(req.headers.origin);
  // Preflights are never faulted, so a fault shows on the request itself.
  if (req.method === 'OPTIONS') return sendEmpty(res, 204, preflightHeaders(req.headers.origin));

  const key = `${req.method} ${url.pathname.slice(API_PREFIX.length)}`;
  const fault = devsite.state.faults.take(key);
  switch (fault?.kind) {
    case 'down':
      req.socket.destroy();
      return;
    case 'slow':
      await devsite.sleep(fault.delayMs);
      break;
    case 'status':
      return sendJson(res, fault.status, { result: 'error' }, cors);
    case 'malformed':
      return send(res, 200, 'application/json; charset=utf-8', MALFORMED_BODY, cors);
  }

  const route = ROUTES.get(key);
  if (!route) return sendJson(res, 404, { result: 'not-found' }, cors);
  let session = null;
  if (route.auth) {
    session = devsite.state.sessionFor(req.headers.authorization);
    if (!session) return sendJson(res, 401, { result: 'unauthorized' }, cors);
  }

  const reply = await route.handler({
    state: devsite.state,
    sleep: devsite.sleep,
    session,
    url,
    input: isPlainObject(body) ? body : {},
    origin: requestOrigin(req),
  });
  let answer = reply.body;
  if (fault?.kind === 'missing') answer = withoutPaths(answer, route.optional ?? []);
  if (fault?.kind === 'markup') answer = markedUp(answer);
  if (fault?.kind === 'retype') answer = retyped(answer, fault.as, fault.paths);
  sendJson(res, reply.status ?? 200, answer, cors);
}
