// Browser sign-in: the link page the launcher opens, and the approval that sends the
// browser back to the launcher's loopback listener with a one-time code.
// The Steam step of the community website is skipped: approving signs in as the
// sample player.

import { escapeHtml, htmlPage } from './html.mjs';
import { sendHtml } from './http-util.mjs';

// The listener's port and the launcher's random state, checked the way the listener
// checks its callback values, and the launcher's PKCE challenge: optional, but when
// given, with the method S256 (never "plain", which would put the verifier itself on the
// browser's command line).
function linkParams(url) {
  const port = url.searchParams.get('port') ?? '';
  const state = url.searchParams.get('state') ?? '';
  const challenge = url.searchParams.get('code_challenge');
  const method = url.searchParams.get('code_challenge_method');
  const portOk = /^[0-9]{1,5}$/.test(port) && Number(port) >= 1 && Number(port) <= 65535;
  const stateOk = /^[A-Za-z0-9_-]{1,100}$/.test(state);
  const proofOk = challenge === null ? method === null : /^[A-Za-z0-9_-]{43}$/.test(challenge) && method === 'S256';
  if (!portOk || !stateOk || !proofOk) return null;
  return challenge === null ? { port: Number(port), state } : { port: Number(port), state, challenge };
}

function invalidLink(res) {
  sendHtml(
    res,
    400,
    htmlPage({
      title: 'Холбоос буруу байна',
      bare: true,
      body: `<main class="centre"><div class="box">
<h1>Холбоос буруу байна</h1>
<p class="en">This sign-in link is not valid.</p>
<p>Launcher-аас дахин нэвтэрнэ үү.</p>
<p class="en">Start the sign-in again from the launcher.</p>
</div></main>`,
    }),
  );
}

function linkPage(res, { port, state, challenge }) {
  const proof =
    challenge === undefined
      ? ''
      : `<input type="hidden" name="code_challenge" value="${escapeHtml(challenge)}">
<input type="hidden" name="code_challenge_method" value="S256">
`;
  sendHtml(
    res,
    200,
    htmlPage({
      title: 'Launcher-т нэвтрэх · Sign in to the launcher',
      bare: true,
      body: `<main class="centre"><div class="box">
<h1>Launcher-т нэвтрэх</h1>
<p class="en">Sign in to the launcher</p>
<p>Энэ компьютер дээрх ZORV HOLD launcher таны бүртгэлээр нэвтрэхийг хүсэж байна.</p>
<p class="en">The ZORV HOLD launcher on this computer asks to sign in as you.</p>
<form method="get" action="/launcher/approve">
<input type="hidden" name="port" value="${escapeHtml(port)}">
<input type="hidden" name="state" value="${escapeHtml(state)}">
${proof}<button class="btn" type="submit">Зөвшөөрөх · Approve</button>
</form>
<p class="muted">Хөгжүүлэлтийн сайт: Steam-ээр нэвтрэх алхмыг алгасна. Development website: the Steam step is skipped and you sign in as the sample player.</p>
</div></main>`,
    }),
  );
}

// Issues a fresh one-time code, bound to the challenge, and sends the browser to the
// launcher's listener.
function approve(res, devsite, { port, state, challenge }) {
  const code = devsite.state.issueCode({ challenge });
  const target = `http://127.0.0.1:${port}/callback?code=${code}&state=${state}`;
  sendHtml(
    res,
    302,
    htmlPage({ title: 'Launcher', bare: true, body: `<p><a href="${escapeHtml(target)}">Launcher</a></p>` }),
    {
      location: target,
    },
  );
}

export function handleLink(devsite, req, res, url) {
  if (req.method !== 'GET' || !['/launcher/link', '/launcher/approve'].includes(url.pathname)) return false;
  const params = linkParams(url);
  if (!params) invalidLink(res);
  else if (url.pathname === '/launcher/link') linkPage(res, params);
  else approve(res, devsite, params);
  return true;
}
