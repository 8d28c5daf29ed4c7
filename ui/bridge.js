// The host's commands and events, the only way the page reaches them (docs/bridge.md lists each
// with its arguments and answer). Outside the launcher there is no host: every command fails at
// once and no event comes.

function invoke(name, args = {}) {
  const host = window.zorvHost;
  if (!host) return Promise.reject(new Error('no host bridge'));
  try {
    return Promise.resolve(host.invoke(name, args));
  } catch (err) {
    return Promise.reject(err);
  }
}

// Settles once the subscription stands; `handler` receives the event's payload.
async function listen(event, handler) {
  if (!window.zorvHost) return;
  try {
    await window.zorvHost.listen(event, (message) => handler(message?.payload));
  } catch {
    // Without the event the page works on; the feature it feeds stays quiet.
  }
}

// ---- Commands ----

export const siteUrl = () => invoke('site_url');
export const openLink = (url) => invoke('open_link', { url });
export const play = (address) => invoke('play', { address });
export const notify = (title, body) => invoke('notify', { title, body });
export const beginLogin = () => invoke('begin_login');
export const setPttKey = (vk) => invoke('set_ptt_key', { vk });
export const checkUpdate = () => invoke('check_update');
export const installUpdate = () => invoke('install_update');

// ---- Events ----

// The browser's answer to a sign-in: `{ code }` or `{ error }`.
export const onLoginResult = (handler) => listen('login-result', handler);
// Whether the push-to-talk key is held, at each change.
export const onPttKey = (handler) => listen('ptt', handler);
// Whether the program in the foreground keeps its keys from push-to-talk (a game run as
// administrator), at each change while a key is watched.
export const onPttBlocked = (handler) => listen('ptt-blocked', handler);
