// Checks that write, with --write on a staging website: the refusals of the writing calls,
// made with a test player's token. They claim the daily reward (twice: the second claim must
// be refused) and ask for actions that must be refused; they never buy with money and never
// buy anything the player can afford.

import { CONTRACT, exchange, resultCodes } from './contract.mjs';
import { jsonOf } from './http.mjs';
import { SKIP } from './report.mjs';

// The storage action sent: a mutation no species has, which every website must refuse.
const UNKNOWN_MUTATION = { action: 'mutation', slot: 1, name: 'website-check-no-such-mutation' };

function call(site, method, path, token, body) {
  const { timeoutMs } = exchange(method, path);
  return site.request(CONTRACT.apiPrefix + path, {
    method,
    headers: { origin: CONTRACT.pageOrigins.linux, authorization: `Bearer ${token}` },
    body,
    timeoutMs,
  });
}

// The answer's result code, or undefined when the answer is no refusal the launcher reads.
function resultOf(answer) {
  return answer.error ? undefined : jsonOf(answer)?.result;
}

// What is wrong with an answer that must be a refusal (400) with one of `codes`, in words.
function refusalProblem(answer, codes, what) {
  if (answer.error) return `no answer: ${answer.error}`;
  const code = resultOf(answer);
  if (code === 'ok' || (answer.status >= 200 && answer.status < 300))
    return `answers ${answer.status} ${JSON.stringify(answer.text.slice(0, 60))}: ${what} must be refused`;
  if (answer.status !== 400)
    return `answers ${answer.status}; a refusal answers 400 with a result code, or the launcher reads a failed call`;
  if (typeof code !== 'string') return 'the refusal carries no `result` code';
  if (!codes.includes(code))
    return `refused with ${JSON.stringify(code)}; the launcher expects ${codes.join(' or ')} here`;
  return '';
}

async function checkDailyTwice(site, token) {
  const endpoint = 'POST /daily';
  site.report.step(endpoint);
  const first = await call(site, 'POST', '/daily', token);
  const code = resultOf(first);
  site.judge(endpoint, first, {
    statuses: [200, 400],
    schemaFor: exchange('POST', '/daily').answers,
    contentType: CONTRACT.jsonContentType,
    timeoutMs: exchange('POST', '/daily').timeoutMs,
  });
  // A claim refused for another reason (play more, the server down) is refused alike the second time.
  const expected =
    code === 'ok' || code === 'claimed' ? ['claimed'] : resultCodes('daily.schema.json').filter((c) => c !== 'ok');
  const second = await call(site, 'POST', '/daily', token);
  site.report.expect(endpoint, 'second claim refused', refusalProblem(second, expected, 'a second claim of the day'));
}

// The player card now, read again: the daily claim before has changed the balance.
async function cardNow(site, token) {
  return jsonOf(await call(site, 'GET', '/me', token)) ?? {};
}

async function checkShopUnaffordable(site, token) {
  const endpoint = 'POST /shop';
  const card = await cardNow(site, token);
  const balance = card.points?.balance;
  const item = (Array.isArray(card.shop) ? card.shop : []).find((i) => Number.isFinite(i?.price) && i.price > balance);
  if (!item)
    return site.report.add(
      endpoint,
      'unaffordable item refused',
      SKIP,
      `no shop item costs more than the test player's ${balance} points: use a player with fewer`,
    );
  site.report.step(endpoint);
  const answer = await call(site, 'POST', '/shop', token, { item: item.id });
  site.report.expect(
    endpoint,
    'unaffordable item refused',
    refusalProblem(answer, ['points'], `an item of ${item.price} points for a player with ${balance}`),
  );
  const now = (await cardNow(site, token)).points?.balance;
  site.report.expect(
    endpoint,
    'no points taken',
    now === balance ? '' : `the balance went from ${balance} to ${now} after a refused purchase`,
  );
}

async function checkStorageNotAllowed(site, token) {
  const endpoint = 'POST /dino';
  site.report.step(endpoint);
  const answer = await call(site, 'POST', '/dino', token, UNKNOWN_MUTATION);
  const refusals = resultCodes('storage-result.schema.json').filter((c) => c !== 'ok');
  site.report.expect(
    endpoint,
    'action not allowed refused',
    refusalProblem(answer, refusals, 'a mutation no species has'),
  );
}

async function checkAdminForbidden(site, token, card) {
  const endpoint = 'POST /admin';
  if (card.user?.admin !== false)
    return site.report.add(
      endpoint,
      'forbidden to a player',
      SKIP,
      "the token is an administrator's: give a player's token to check the refusal",
    );
  site.report.step(endpoint);
  const answer = await call(site, 'POST', '/admin', token, { action: 'save' });
  site.report.expect(
    endpoint,
    'forbidden to a player',
    refusalProblem(answer, ['forbidden'], "an admin action with a player's token"),
  );
}

// The write checks, with the player card that the reads fetched.
export async function checkWrites(site, token, card) {
  if (!card)
    return site.report.add('write', 'refusals', SKIP, 'the player card could not be read, so no write was tried');
  await checkDailyTwice(site, token);
  await checkShopUnaffordable(site, token);
  await checkStorageNotAllowed(site, token);
  await checkAdminForbidden(site, token, card);
}
