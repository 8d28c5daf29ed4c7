// Signing in through the browser and signing out: the buttons of the top bar.
import { LOGIN_ERRORS } from './format.js';
import { $, enable, invoke, listen, note, onClick, whileBusy } from './page.js';
import { isRecord, textOf } from './read.js';
import { api, setToken, showSignedOut } from './site.js';
import { loadMe } from './views/daily.js';
import { inVoice, leaveVoice } from './views/voice.js';

async function login() {
  enable($('login'), false);
  note($('login-note'), 'Sign in with Steam in your browser, then press «Approve».', true);
  try {
    await invoke('begin_login');
  } catch {
    enable($('login'), true);
    note($('login-note'), LOGIN_ERRORS.listen);
  }
}

async function onLoginResult(result) {
  enable($('login'), true);
  if (!result?.code) {
    const error = result?.error;
    note($('login-note'), (typeof error === 'string' && LOGIN_ERRORS[error]) || LOGIN_ERRORS.exchange);
    return;
  }
  // The button stays disabled until the code has become a session.
  await whileBusy('login', async () => {
    let session = '';
    try {
      const answer = await api('/token', { method: 'POST', body: { code: result.code } });
      session = isRecord(answer) ? textOf(answer.token) : '';
    } catch {
      // No session: said below.
    }
    if (!session) {
      note($('login-note'), LOGIN_ERRORS.exchange);
      return;
    }
    setToken(session);
    note($('login-note'), '');
    await loadMe();
  });
}

function logout() {
  return whileBusy('logout', async () => {
    try {
      await api('/logout', { method: 'POST', auth: true });
    } catch {
      // Signed out here all the same.
    }
    if (inVoice()) await leaveVoice();
    setToken(null);
    showSignedOut();
  });
}

export function bindAccount() {
  onClick($('login'), login);
  onClick($('logout'), logout);
}

// The browser's answer to a sign-in, through the host.
export const listenForLogin = () => listen('login-result', onLoginResult);
