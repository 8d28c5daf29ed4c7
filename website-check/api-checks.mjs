// Checks of the launcher API: the public answers, every token call refused without a token,
// and with a player's token the answers the launcher reads. Nothing here changes state: the
// only calls with a token are reads (the writes are write-checks.mjs, with --write alone).

import { CONTRACT, problems } from './contract.mjs';
import { PAGE_ORIGINS, answerProblems, preflight, preflightProblems } from './cors.mjs';
import { SKIP } from './report.mjs';

// Bodies that fit each call's request schema; sent only without a token, or to /token with a
// code that was never issued, so nothing changes.
export const REQUEST_BODIES = {
  'POST /token': { code: 'website-check-never-issued', code_verifier: 'website-check-verifier-of-no-challenge-at-all' },
  'POST /vip/buy': { tier: 'gold' },
  'POST /shop': { item: 'website-check' },
  'POST /dino': { action: 'store' },
  'POST /admin': { action: 'save' },
};

const nameOf = (exchange) => `${exchange.method} ${exchange.path}`;

// The exchanges read with a token (GET only); POSTs are only ever sent without one.
const READ_WITH_TOKEN = CONTRACT.exchanges.filter((e) => e.token && e.method === 'GET');

function send(site, exchange, origin, token) {
  const headers = { origin };
  if (token) headers.authorization = `Bearer ${token}`;
  return site.request(CONTRACT.apiPrefix + exchange.path, {
    method: exchange.method,
    headers,
    body: REQUEST_BODIES[nameOf(exchange)],
    timeoutMs: exchange.timeoutMs,
  });
}

// Calls the exchange from each page origin, checks the CORS of each and answers the first
// origin's answer.
async function callFromEachOrigin(site, exchange, token) {
  const endpoint = nameOf(exchange);
  let first;
  for (const { origin } of PAGE_ORIGINS) {
    const pre = await preflight(site, CONTRACT.apiPrefix + exchange.path, exchange.method, origin);
    const answer = await send(site, exchange, origin, token);
    first ??= answer;
    site.report.expect(
      endpoint,
      `CORS ${origin}`,
      [...preflightProblems(pre, origin, exchange.method), ...answerProblems(answer, origin)].join('; '),
    );
  }
  return first;
}

function judgeJson(site, exchange, answer, statuses) {
  return site.judge(nameOf(exchange), answer, {
    statuses,
    schemaFor: exchange.answers,
    contentType: CONTRACT.jsonContentType,
    timeoutMs: exchange.timeoutMs,
  });
}

// GET /status and GET /updates, and POST /token with a code that was never issued.
export async function checkPublic(site) {
  for (const exchange of CONTRACT.exchanges.filter((e) => !e.token)) {
    site.report.step(nameOf(exchange));
    const answer = await callFromEachOrigin(site, exchange);
    judgeJson(site, exchange, answer, exchange.method === 'GET' ? [200] : [400]);
  }
}

// Every call that needs a token answers 401 without one, with its CORS headers.
export async function checkRefusedWithoutToken(site) {
  for (const exchange of CONTRACT.exchanges.filter((e) => e.token)) {
    const endpoint = nameOf(exchange);
    site.report.step(endpoint);
    const answer = await callFromEachOrigin(site, exchange);
    const why = answer.error
      ? `no answer: ${answer.error}`
      : answer.status === 401
        ? ''
        : `answers ${answer.status} without a token; it must answer 401 and change nothing`;
    site.report.expect(endpoint, '401 without a token', why);
  }
}

// With a token: the reads the launcher makes. Answers the player card, or undefined.
export async function checkWithToken(site, token) {
  const answers = {};
  for (const exchange of READ_WITH_TOKEN) {
    const endpoint = nameOf(exchange);
    if (exchange.query) {
      site.report.add(
        endpoint,
        'fields',
        SKIP,
        'needs an invoice, which only POST /vip/buy makes; the check never buys',
      );
      continue;
    }
    site.report.step(endpoint);
    const answer = await callFromEachOrigin(site, exchange, token);
    if (exchange.path === '/admin' && answers['/me']?.user?.admin === false) {
      const why =
        answer.error ||
        (answer.status >= 200 && answer.status < 300
          ? `answers ${answer.status} to a player who is not an administrator; refuse with 403`
          : '');
      site.report.expect(endpoint, 'refused to a player', why);
      continue;
    }
    answers[exchange.path] = judgeJson(site, exchange, answer, [200]);
  }
  checkCardLists(site, answers['/me']);
  site.checkAddresses('GET /me', [['user.avatarUrl', answers['/me']?.user?.avatarUrl]]);
  site.checkAddresses('GET /map', [['image.url', answers['/map']?.image?.url]]);
  return answers['/me'];
}

// The shop and the VIP packages come with the player card; both are optional.
function checkCardLists(site, card) {
  if (!card) return;
  for (const [field, what] of [
    ['shop', 'shop list'],
    ['packages', 'VIP packages'],
  ]) {
    if (card[field] === undefined)
      site.report.add('GET /me', what, SKIP, `the card carries no \`${field}\`: the launcher shows none`);
    else
      site.report.expect(
        'GET /me',
        what,
        problems(`me.schema.json#/properties/${field}`, card[field], field).join('; '),
      );
  }
}
