// Checks of the sign-in link page that the launcher opens in the player's browser.

import { createHash, randomBytes } from 'node:crypto';
import { CONTRACT } from './contract.mjs';

const { signInLink: LINK } = CONTRACT;

// The link as the launcher opens it, with the S256 challenge of a fresh secret.
function linkPath(port, state) {
  const challenge = createHash('sha256').update(randomBytes(32).toString('base64url')).digest('base64url');
  const values = { port, state, code_challenge: challenge, code_challenge_method: 'S256' };
  return `${LINK.path}?${LINK.query.replace(/\{(\w+)\}/g, (_, name) => values[name])}`;
}

// A page, or a redirect onward (to the Steam sign-in, say), for a well-formed port and state;
// a refusal for a state the launcher never makes.
export async function checkSignInLink(site) {
  const endpoint = `GET ${LINK.path}`;
  site.report.step(endpoint);
  const answer = await site.request(linkPath(53117, randomBytes(24).toString('hex')), { timeoutMs: 8000 });
  const redirect = answer.status >= 300 && answer.status < 400 && Boolean(answer.headers?.get('location'));
  site.judge(endpoint, answer, {
    statuses: redirect ? [answer.status] : [200],
    contentType: redirect ? undefined : LINK.contentType,
    timeoutMs: 8000,
  });
  if (answer.error) return;

  const refused = await site.request(linkPath(53117, encodeURIComponent('"><script>')), { timeoutMs: 8000 });
  const why = refused.error
    ? `no answer: ${refused.error}`
    : refused.status >= 400 && refused.status < 500
      ? ''
      : `answers ${refused.status} to a state with characters other than letters, digits, - and _; refuse it with a 4xx page`;
  site.report.expect(endpoint, 'refuses a bad state', why);
}
