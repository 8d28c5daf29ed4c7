// Cross-origin checks of the launcher API for the page origin of each platform: the
// preflight that the page's engine sends first, and the headers of the answer itself.

import { CONTRACT } from './contract.mjs';
import { PASS, SKIP, WARN } from './report.mjs';

const { cors: RULES, pageOrigins: ORIGINS } = CONTRACT;

export const PAGE_ORIGINS = Object.entries(ORIGINS).map(([platform, origin]) => ({ platform, origin }));

function listed(header) {
  return (header ?? '')
    .split(',')
    .map((word) => word.trim().toLowerCase())
    .filter(Boolean);
}

function originProblem(headers, origin) {
  const allowed = headers.get('access-control-allow-origin');
  if (allowed === origin) return '';
  return allowed === null
    ? `no Access-Control-Allow-Origin for ${origin}`
    : `Access-Control-Allow-Origin is "${allowed}", not the page's origin ${origin}`;
}

// What is wrong with the preflight answer for `method` from `origin`, as sentences.
export function preflightProblems(answer, origin, method) {
  if (answer.error) return [`the preflight got no answer: ${answer.error}`];
  if (answer.status < 200 || answer.status > 299)
    return [`the preflight (OPTIONS) answers ${answer.status}; it must answer 2xx without a token`];
  const found = [originProblem(answer.headers, origin)];
  const headers = listed(answer.headers.get('access-control-allow-headers'));
  const missing = RULES.allowHeaders.filter((name) => !headers.includes(name));
  if (missing.length) {
    found.push(
      `Access-Control-Allow-Headers lacks ${missing.join(' and ')}${headers.includes('*') ? ' (a * does not cover authorization)' : ''}`,
    );
  }
  if (!listed(answer.headers.get('access-control-allow-methods')).includes(method.toLowerCase())) {
    found.push(`Access-Control-Allow-Methods does not list ${method}`);
  }
  return found.filter(Boolean).map((why) => `preflight: ${why}`);
}

// What is wrong with the CORS headers of an answer to a request from `origin`.
export function answerProblems(answer, origin) {
  if (answer.error) return [];
  const found = [originProblem(answer.headers, origin)];
  if (!listed(answer.headers.get('vary')).includes(RULES.vary.toLowerCase()))
    found.push(`Vary does not name ${RULES.vary}, so a cache may hand one origin's answer to another`);
  return found.filter(Boolean).map((why) => `answer ${answer.status}: ${why}`);
}

// Whether engines may keep the preflight's answer: without Access-Control-Max-Age they keep it
// 5 s, so nearly every call of the launcher costs the website a second request.
export async function checkPreflightCache(site) {
  const endpoint = 'website';
  site.report.step(endpoint);
  const answer = await preflight(site, `${CONTRACT.apiPrefix}/me`, 'GET', PAGE_ORIGINS[0].origin);
  if (answer.error || answer.status < 200 || answer.status > 299)
    return site.report.add(endpoint, 'preflight cache', SKIP, 'the preflight failed (see the CORS rows)');
  const age = Number(answer.headers.get('access-control-max-age'));
  if (Number.isFinite(age) && age >= RULES.maxAgeS) return site.report.add(endpoint, 'preflight cache', PASS);
  const given = answer.headers.get('access-control-max-age');
  site.report.add(
    endpoint,
    'preflight cache',
    WARN,
    `${given === null ? 'no Access-Control-Max-Age' : `Access-Control-Max-Age is ${given}`} on preflights: send ${RULES.maxAgeS} (seconds), or each engine asks again within seconds and nearly every call of the launcher costs a second request`,
  );
}

// Sends the preflight of `method path` from `origin`.
export function preflight(site, path, method, origin) {
  return site.request(path, {
    method: 'OPTIONS',
    headers: {
      origin,
      'access-control-request-method': method,
      'access-control-request-headers': RULES.allowHeaders.join(', '),
    },
    timeoutMs: 8000,
  });
}
