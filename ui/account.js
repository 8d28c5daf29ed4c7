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
    let answer;
    try {
      answer = await api('/token', { method: 'POST', body: { code: result.code } });
    } catch {
      note($('login-note'), LOGIN_ERRORS.exchange);
      return;
    }
    // An answer without a token (a refused code) stores none, and the page stays signed out.
    setToken(isRecord(answer) ? textOf(answer.token) : null);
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
