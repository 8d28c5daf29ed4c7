// The signed-in player: the token, the sign-in through the browser and the sign-out, the player
// card and its loading, and the top bar's two looks. Every call made for the player goes through
// here, so that a 401 ends the session and an answer that comes after the session ended changes
// nothing.
//
// `session` says "signed-in" with each player card drawn (the card as `detail`) and "signed-out"
// when the session ends, whoever ends it: the sign-out button, a 401 to a call made with the token.
import * as host from './bridge.js';
import { LOGIN_ERRORS } from './format.js';
import { t } from './i18n.js';
import { $, enable, newestWins, note, onClick, store, stored, whileBusy } from './page.js';
import { classWord, isRecord, textOf } from './read.js';
import { HttpError, request, requestText } from './site.js';
import { inVoice, leaveVoice } from './views/voice.js';

const TOKEN_KEY = 'zorv.token';
const SESSION_ENDED = 'Your session ended. Sign in again.';

const storedToken = () => stored(TOKEN_KEY, null) || null;

function keepToken(value) {
  store(TOKEN_KEY, typeof value === 'string' && value ? value : null);
}

// A call made with the token whose session ended before its answer: the answer changes nothing.
class SessionEnded extends Error {}
export const ended = (error) => error instanceof SessionEnded;

// ---- The top bar ----

function drawSignedIn(card) {
  const user = isRecord(card.user) ? card.user : {};
  const vip = isRecord(card.vip) ? card.vip : null;
  const admin = user.admin === true;
  $('login').hidden = true;
  $('who').hidden = false;
  $('logout').hidden = false;
  $('user-name').textContent = textOf(user.name);
  if (textOf(user.avatarUrl)) {
    $('avatar').src = user.avatarUrl;
    $('avatar').hidden = false;
  }
  const badge = $('user-badge');
  badge.textContent = admin ? t('Admin') : textOf(vip?.title) || t('Player');
  badge.className = 'badge';
  const tier = admin ? 'admin' : classWord(vip?.tier);
  if (tier) badge.classList.add(tier);
  $('nav-admin').hidden = !admin;
}

function drawSignedOut() {
  $('login').hidden = false;
  $('who').hidden = true;
  $('logout').hidden = true;
  $('nav-admin').hidden = true;
}

// ---- The session ----

// The code of a sign-in, with the verifier of the link's challenge when the host sent one.
function tokenRequest({ code, code_verifier: verifier }) {
  return typeof verifier === 'string' ? { code, code_verifier: verifier } : { code };
}

class Session extends EventTarget {
  #card = null;
  // A new era begins at every sign-out, so the answer to a call made with the token under an
  // earlier one can tell that it came too late.
  #era = {};
  #cardLoad = newestWins();

  // The last card drawn, or null while signed out.
  get card() {
    return this.#card;
  }

  // Draws the top bar's player anew in the page's language.
  redraw() {
    if (this.#card) drawSignedIn(this.#card);
  }

  get isAdmin() {
    return isRecord(this.#card?.user) && this.#card.user.admin === true;
  }

  // Whether a token is kept: the player is signed in, even before the first card has come.
  get signedIn() {
    return storedToken() !== null;
  }

  // Wires the top bar's buttons and the browser's answers to a sign-in, and begins signed out.
  async start() {
    onClick($('login'), () => this.signIn());
    onClick($('login-again'), () => this.signIn());
    onClick($('logout'), () => this.signOut());
    await host.onLoginResult((result) => this.#finishSignIn(result));
    this.#endHere();
  }

  // The answer of the launcher API to a call made for the player, as text.
  async apiText(path, options = {}) {
    const asked = this.#era;
    const late = () => asked !== this.#era;
    try {
      const answer = await requestText(path, { ...options, token: storedToken() });
      if (late()) throw new SessionEnded('session ended');
      return answer;
    } catch (error) {
      // A late 401 belongs to a session that has ended already; it must not end a newer one.
      if (!late() && error instanceof HttpError && error.status === 401) {
        const hadSession = this.signedIn;
        keepToken(null);
        this.#endHere();
        // Not the player's own sign-out: the note says so until the next sign-in begins.
        if (hadSession) note($('login-note'), t(SESSION_ENDED));
      }
      throw late() ? new SessionEnded('session ended') : error;
    }
  }

  async api(path, options) {
    return JSON.parse(await this.apiText(path, options));
  }

  // Loads the player card and draws it; without a token, the session ends instead.
  async reload() {
    if (!this.signedIn) {
      this.#endHere();
      return;
    }
    const drawable = this.#cardLoad();
    let card;
    try {
      card = await this.api('/me');
    } catch {
      return;
    }
    if (!isRecord(card) || !drawable()) return;
    this.#card = card;
    drawSignedIn(card);
    this.dispatchEvent(new CustomEvent('signed-in', { detail: card }));
  }

  // Asks the host to open the sign-in in the browser; its answer comes as a login result. While
  // the page waits, a link opens the sign-in page again: a new attempt, which the host lets win.
  async signIn() {
    enable($('login'), false);
    note($('login-note'), t('Sign in with Steam in your browser, then press «Approve».'), true);
    $('login-again').hidden = false;
    try {
      await host.beginLogin();
    } catch {
      enable($('login'), true);
      $('login-again').hidden = true;
      note($('login-note'), t(LOGIN_ERRORS.listen));
    }
  }

  signOut() {
    return whileBusy('logout', async () => {
      try {
        await this.api('/logout', { method: 'POST' });
      } catch {
        // Signed out here all the same.
      }
      if (inVoice()) await leaveVoice();
      keepToken(null);
      this.#endHere();
    });
  }

  // Every code is traded while no session stands, even one whose sign-in began before the page
  // was last loaded. A code whose trade fails leaves the page waiting: another program on the
  // computer can answer the host's listener before the browser does, whose own code comes after.
  // Once a session stands, further codes of the same sign-in are not traded.
  async #finishSignIn(result) {
    if (result?.code && this.signedIn) return;
    enable($('login'), true);
    $('login-again').hidden = true;
    if (!result?.code) {
      const error = result?.error;
      note($('login-note'), t((typeof error === 'string' && LOGIN_ERRORS[error]) || LOGIN_ERRORS.exchange));
      return;
    }
    // The button stays disabled until the code has become a session.
    await whileBusy('login', async () => {
      let answer;
      try {
        answer = await request('/token', { method: 'POST', body: tokenRequest(result) });
      } catch {
        if (!this.signedIn) note($('login-note'), t(LOGIN_ERRORS.exchange));
        return;
      }
      // Another code of this sign-in has become the session meanwhile.
      if (this.signedIn) return;
      // An answer without a token (a refused code) stores none, and the page stays signed out.
      keepToken(isRecord(answer) ? textOf(answer.token) : null);
      note($('login-note'), '');
      await this.reload();
    });
  }

  #endHere() {
    this.#era = {};
    this.#card = null;
    drawSignedOut();
    this.dispatchEvent(new Event('signed-out'));
  }
}

export const session = new Session();
