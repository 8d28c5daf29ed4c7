// The server's status on every view, and the desktop notifications it brings.
import { dueNotifications, eventLine, pruneSent, restartLine } from './format.js';
import * as host from './bridge.js';
import { t } from './i18n.js';
import { $, newestWins, note, onClick, store, stored } from './page.js';
import { instantOf, isRecord, numberOf, records, textOf } from './read.js';
import { request, siteHost } from './site.js';

const NOTIFY_KEY = 'zorv.notify';
const SENT_KEY = 'zorv.notified';
let prevUp = null;
// Where the game joins the server, from the last status.
export let joinAddress = null;
let discordInvite = null;

// The status answer in the kinds the page draws, or null for an answer that is no record.
function readStatus(s) {
  if (!isRecord(s)) return null;
  const server = isRecord(s.server) ? s.server : null;
  const update = isRecord(s.update) ? s.update : null;
  return {
    siteName: textOf(s.siteName),
    discordInvite: textOf(s.discordInvite),
    join: textOf(s.join),
    server: server && {
      up: server.up === true,
      name: textOf(server.name),
      online: numberOf(server.online, null),
      max: numberOf(server.max, 100),
      nextRestart: instantOf(server.nextRestart),
      now: instantOf(server.now),
    },
    // An event without a name cannot be announced; one without a start is listed by its name.
    events: records(s.events)
      .map((ev) => ({
        id: textOf(ev.id),
        name: textOf(ev.name),
        startAt: instantOf(ev.startAt),
        text: textOf(ev.text),
      }))
      .filter((ev) => ev.name),
    update: update && { id: textOf(update.id), at: instantOf(update.at), title: textOf(update.title) },
  };
}

const statusNow = (s) => s?.server?.now ?? Date.now();

const statusLoad = newestWins();

export async function loadStatus() {
  const drawable = statusLoad();
  let s = null;
  try {
    s = readStatus(await request('/status'));
  } catch {
    // Drawn as offline below.
  }
  if (!drawable()) return;
  if (s) {
    notifyDue(s);
    discordInvite = s.discordInvite || null;
    joinAddress = s.join || null;
    $('discord').hidden = !discordInvite;
    if (s.siteName) {
      $('site-name').textContent = s.siteName;
      document.title = s.siteName;
    }
  }
  shownStatus = s;
  renderStatus(s);
}

// The status last drawn (null: the website could not be reached), kept to redraw it in another
// language; undefined before the first answer.
let shownStatus;

export function redrawStatus() {
  if (shownStatus !== undefined) renderStatus(shownStatus);
  renderNotifyToggle();
}

function renderStatus(s) {
  const server = s?.server ?? null;
  const up = server?.up === true;
  const name = server?.name || s?.siteName || 'ZORV HOLD';
  const state = t(!s ? 'Offline' : !server ? 'Unknown' : up ? 'Online' : 'Restarting');
  for (const id of ['top-server', 'side-server', 'hero-server', 'inf-name']) $(id).textContent = name;
  $('top-dot').className = up ? 'dot up' : 'dot down';
  $('top-state').textContent = up ? t('Online') : state;
  $('top-state').className = up ? 'server-pill-state' : 'server-pill-state down';
  $('side-state').textContent = state;
  $('side-state').className = up ? 'server-card-state' : 'server-card-state down';
  $('chip-state').textContent = state;
  $('chip-state').className = up ? 'chip up' : 'chip down';
  $('inf-status').textContent = state;

  const players = server && server.online !== null ? `${server.online} / ${server.max}` : '–';
  $('top-players').textContent = players;
  $('inf-players').textContent = players;
  $('inf-restart').textContent = (server && restartLine(server.nextRestart, statusNow(s))) || '–';
  // Without an answer the page does not know the events, and says it cannot reach the website.
  const next = s?.events[0];
  $('inf-event').textContent = !s
    ? '–'
    : !next
      ? t('None scheduled')
      : next.startAt === null
        ? next.name
        : eventLine(next, statusNow(s));
  note(
    $('offline-bar'),
    s
      ? ''
      : t("Can't reach {{host}}. Check your internet connection; the launcher tries again every 30 seconds.", {
          host: siteHost(),
        }),
  );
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
  const { server } = s;
  const now = statusNow(s);
  const sent = pruneSent(readSent(), now);
  const due = dueNotifications({
    server,
    events: s.events,
    update: s.update?.id && s.update.title ? s.update : null,
    prevUp,
    sent,
    now,
  });
  if (server) prevUp = server.up;
  if (!due.length) return;
  const on = notificationsOn();
  for (const { key, title, body } of due) {
    sent[key] = now;
    if (on) host.notify(title, body).catch(() => {});
  }
  store(SENT_KEY, JSON.stringify(sent));
}

const notificationsOn = () => stored(NOTIFY_KEY, 'on') !== 'off';

function renderNotifyToggle() {
  const on = notificationsOn();
  $('notify-toggle').setAttribute('aria-pressed', String(on));
  $('notify-toggle-text').textContent = t(on ? 'Notifications: on' : 'Notifications: off');
}

function toggleNotify() {
  store(NOTIFY_KEY, notificationsOn() ? 'off' : 'on');
  renderNotifyToggle();
}

export function bindStatus() {
  renderNotifyToggle();
  onClick($('notify-toggle'), toggleNotify);
  onClick($('discord'), () => {
    if (discordInvite) host.openLink(discordInvite).catch(() => {});
  });
}
