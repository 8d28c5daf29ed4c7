// The server's status on every view, and the desktop notifications it brings.
import { dueNotifications, eventLine, pruneSent, restartLine } from './format.js';
import { $, invoke, newestWins, onClick, store, stored } from './page.js';
import { isRecord, numberOf, records, textOf } from './read.js';
import { api } from './site.js';

const NOTIFY_KEY = 'zorv.notify';
const SENT_KEY = 'zorv.notified';
let prevUp = null;
// Where the game joins the server, from the last status.
export let joinAddress = null;
let discordInvite = null;

const statusServer = (s) => (isRecord(s?.server) ? s.server : null);
const statusNow = (s) => numberOf(statusServer(s)?.now, Date.now());

const statusLoad = newestWins();

export async function loadStatus() {
  const drawable = statusLoad();
  let s = null;
  try {
    s = await api('/status');
  } catch {
    // Drawn as offline below.
  }
  if (!drawable()) return;
  if (!isRecord(s)) s = null;
  const server = statusServer(s);
  const up = server?.up === true;
  const siteName = textOf(s?.siteName);
  const name = textOf(server?.name) || siteName || 'ZORV HOLD';

  if (s) {
    notifyDue(s);
    discordInvite = textOf(s.discordInvite) || null;
    joinAddress = textOf(s.join) || null;
    $('discord').hidden = !discordInvite;
    if (siteName) {
      $('site-name').textContent = siteName;
      document.title = siteName;
    }
  }

  const state = !s ? 'Offline' : !server ? 'Unknown' : up ? 'Online' : 'Restarting';
  for (const id of ['top-server', 'side-server', 'hero-server', 'inf-name']) $(id).textContent = name;
  $('top-dot').className = up ? 'dot up' : 'dot down';
  $('top-state').textContent = up ? 'Online' : state;
  $('top-state').className = up ? 'server-pill-state' : 'server-pill-state down';
  $('side-state').textContent = state;
  $('side-state').className = up ? 'server-card-state' : 'server-card-state down';
  $('chip-state').textContent = state;
  $('chip-state').className = up ? 'chip up' : 'chip down';
  $('inf-status').textContent = state;

  const players = Number.isFinite(server?.online) ? `${server.online} / ${numberOf(server.max, 100)}` : '–';
  $('top-players').textContent = players;
  $('inf-players').textContent = players;
  $('inf-restart').textContent = (server && restartLine(server.nextRestart, server.now)) || '–';
  const next = records(s?.events)[0];
  $('inf-event').textContent = next ? eventLine(next, statusNow(s)) : 'None scheduled';
}

function readSent() {
  try {
    const sent = JSON.parse(stored(SENT_KEY, '{}'));
    return isRecord(sent) ? sent : {};
  } catch {
    return {};
  }
}

function notifyDue(s) {
  const server = statusServer(s);
  const now = statusNow(s);
  const sent = pruneSent(readSent(), now);
  const due = dueNotifications({
    server,
    events: records(s.events),
    update: isRecord(s.update) ? s.update : null,
    prevUp,
    sent,
    now,
  });
  if (server) prevUp = server.up === true;
  if (!due.length) return;
  const on = notificationsOn();
  for (const { key, title, body } of due) {
    sent[key] = now;
    if (on) invoke('notify', { title, body }).catch(() => {});
  }
  store(SENT_KEY, JSON.stringify(sent));
}

const notificationsOn = () => stored(NOTIFY_KEY, 'on') !== 'off';

function renderNotifyToggle() {
  const on = notificationsOn();
  $('notify-toggle').setAttribute('aria-pressed', String(on));
  $('notify-toggle-text').textContent = on ? 'Notifications: on' : 'Notifications: off';
}

function toggleNotify() {
  store(NOTIFY_KEY, notificationsOn() ? 'off' : 'on');
  renderNotifyToggle();
}

export function bindStatus() {
  renderNotifyToggle();
  onClick($('notify-toggle'), toggleNotify);
  onClick($('discord'), () => {
    if (discordInvite) invoke('open_link', { url: discordInvite }).catch(() => {});
  });
}
