// The launcher page: start-up, navigation, the website client and every view.
import {
  duration,
  ubDay,
  ubDate,
  restartLine,
  growthPct,
  REASONS,
  dailyMessage,
  LOGIN_ERRORS,
  formatMnt,
  signedDelta,
  mapStatusText,
  dueNotifications,
  pruneSent,
  eventLine,
  exploredView,
  cellShade,
  dinoMeta,
  waitMin,
  slotOptions,
  storageText,
  table,
  DAY_MS,
} from './format.js';
import { VoiceClient } from './voice.js';

// ---- Shared helpers ----

const $ = (id) => document.getElementById(id);

function el(tag, cls, text) {
  const node = document.createElement(tag);
  if (cls) node.className = cls;
  if (text !== null && text !== undefined) node.textContent = text;
  return node;
}

// The message each note shows now, as a stamp that `note` hands back.
const shownNotes = new WeakMap();

function note(node, text, ok = false) {
  node.textContent = text;
  node.classList.toggle('ok', ok);
  node.hidden = !text;
  const stamp = {};
  shownNotes.set(node, stamp);
  return stamp;
}

// Shows a message for `ms`, then hides it unless another message has taken its place.
function noteFor(node, text, ok, ms) {
  const stamp = note(node, text, ok);
  setTimeout(() => {
    if (shownNotes.get(node) === stamp) note(node, '');
  }, ms);
}

// Loads of one kind overlap (a timer, a button, a view switch). Each load asks for a ticket
// before its request; once its answer is in, the ticket tells whether the answer may be drawn:
// not when the answer to a newer request has been drawn already.
function newestWins() {
  let sent = 0;
  let drawn = 0;
  return () => {
    const mine = ++sent;
    return () => {
      if (mine < drawn) return false;
      drawn = mine;
      return true;
    };
  };
}

// Work that a control started and that has not ended, counted by key. Every control that
// carries the key in `data-busy` stays disabled while its work runs, also when a redraw
// builds it anew or gives it a new state; `drawnEnabled` keeps what the last drawing chose.
const running = new Map();
const drawnEnabled = new WeakMap();

function settle(control) {
  control.disabled = running.has(control.dataset.busy) || drawnEnabled.get(control) === false;
}

// Gives a control the enabled state a drawing chose; it takes effect once the control's work ends.
function enable(control, on) {
  drawnEnabled.set(control, on);
  settle(control);
}

function settleAll(key) {
  for (const control of document.querySelectorAll('[data-busy]')) {
    if (control.dataset.busy === key) settle(control);
  }
}

// Runs `work` with the controls of `key` disabled until it ends, however it ends.
async function whileBusy(key, work) {
  running.set(key, (running.get(key) ?? 0) + 1);
  settleAll(key);
  try {
    return await work();
  } finally {
    const left = running.get(key) - 1;
    if (left) running.set(key, left);
    else running.delete(key);
    settleAll(key);
  }
}

// Elements drawn from the signed-in player's data (`data-personal`), as the document
// delivered them. Every sign-out puts them back, so nothing personal stays on screen.
const PERSONAL = [...document.querySelectorAll('[data-personal]')].map((node) => ({
  node,
  children: [...node.childNodes].map((child) => child.cloneNode(true)),
  className: node.className,
  hidden: node.hidden,
}));

function forgetPersonal() {
  for (const { node, children, className, hidden } of PERSONAL) {
    node.replaceChildren(...children.map((child) => child.cloneNode(true)));
    node.className = className;
    node.hidden = hidden;
    if (node instanceof HTMLImageElement) node.removeAttribute('src');
    if (node instanceof HTMLInputElement) node.value = '';
    // A new size empties a canvas's drawing.
    if (node instanceof HTMLCanvasElement) node.width = 0;
  }
}

// Values written this session; they stand in for localStorage when it cannot be used.
const memory = new Map();

function stored(key, fallback) {
  if (memory.has(key)) return memory.get(key) ?? fallback;
  try {
    return window.localStorage.getItem(key) ?? fallback;
  } catch {
    return fallback;
  }
}

// A null value removes the key.
function store(key, value) {
  memory.set(key, value);
  try {
    if (value === null) window.localStorage.removeItem(key);
    else window.localStorage.setItem(key, value);
  } catch {
    // Kept in memory until the window closes.
  }
}

function invoke(name, args = {}) {
  const host = window.zorvHost;
  if (!host) return Promise.reject(new Error('no host bridge'));
  try {
    return Promise.resolve(host.invoke(name, args));
  } catch (err) {
    return Promise.reject(err);
  }
}

// Readers for website answers whose fields may be missing or of another type.
const isRecord = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);
const records = (v) => (Array.isArray(v) ? v.filter(isRecord) : []);
const textOf = (v) => (typeof v === 'string' ? v : '');
const numberOf = (v, fallback = 0) => (Number.isFinite(v) ? v : fallback);
const grouped = (n) => numberOf(n).toLocaleString('en-US');
// Class names built from website codes must be single plain words.
const classWord = (v) => (typeof v === 'string' && /^[a-z0-9-]+$/i.test(v) ? v : '');

// ---- Navigation ----

const VIEWS = ['home', 'daily', 'storage', 'map', 'shop', 'voice', 'admin'];
const VIEW_KEY = 'zorv.view';
let view = 'home';
let mapTimer = null;

function showView(next) {
  if (!VIEWS.includes(next) || (next === 'admin' && $('nav-admin').hidden)) next = 'home';
  if (next !== view) $('views').scrollTop = 0;
  view = next;
  store(VIEW_KEY, next);
  for (const button of document.querySelectorAll('.nav-item')) {
    const active = button.dataset.view === next;
    button.classList.toggle('active', active);
    if (active) button.setAttribute('aria-current', 'page');
    else button.removeAttribute('aria-current');
  }
  for (const name of VIEWS) $(`view-${name}`).hidden = name !== next;
  clearInterval(mapTimer);
  mapTimer = null;
  if (next === 'map') {
    loadMap();
    mapTimer = setInterval(loadMap, 5000);
  } else if (next === 'storage') loadStorage();
  else if (next === 'admin') loadAdmin();
  else if (next === 'home') loadUpdates();
}

// ---- Website client and session ----

let site = 'http://localhost:3262';
const TOKEN_KEY = 'zorv.token';
let me = null;
// The last storage answer, kept like every other kind of answer although no view reads it back.
// eslint-disable-next-line no-unused-vars -- cleared at sign-out with the rest of the session
let storage = null;
// The signed-in session: a new one begins at every sign-out, so the answer to a call made with
// the token under an earlier session can tell that it came too late.
let session = {};

// A call made with the token whose session ended before its answer: the answer changes nothing.
class SessionEnded extends Error {}
const ended = (error) => error instanceof SessionEnded;

const token = () => stored(TOKEN_KEY, null) || null;

function setToken(value) {
  store(TOKEN_KEY, typeof value === 'string' && value ? value : null);
}

// The website's answer as text, for a caller that looks at it before parsing it.
async function apiText(path, { method = 'GET', body, auth = false, timeoutMs = 8000 } = {}) {
  const asked = session;
  const late = () => auth && asked !== session;
  const headers = {};
  if (body !== undefined) headers['content-type'] = 'application/json';
  if (auth) headers.authorization = `Bearer ${token() ?? ''}`;
  const abort = new AbortController();
  const timer = setTimeout(() => abort.abort(), timeoutMs);
  try {
    const res = await fetch(`${site}/api/launcher${path}`, {
      method,
      headers,
      body: body === undefined ? undefined : JSON.stringify(body),
      signal: abort.signal,
    });
    // A late 401 belongs to a session that has ended already; it must not end a newer one.
    if (res.status === 401 && auth && !late()) {
      setToken(null);
      showSignedOut();
    }
    if ((res.status < 200 || res.status > 299) && res.status !== 400) throw new Error(`HTTP ${res.status}`);
    const answer = await res.text();
    if (late()) throw new SessionEnded('session ended');
    return answer;
  } catch (error) {
    throw late() ? new SessionEnded('session ended') : error;
  } finally {
    clearTimeout(timer);
  }
}

async function api(path, options) {
  return JSON.parse(await apiText(path, options));
}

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
    setToken(answer?.token);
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

function showSignedOut() {
  session = {};
  me = null;
  storage = null;
  stickyUntil = 0;
  $('login').hidden = false;
  $('who').hidden = true;
  $('logout').hidden = true;
  $('nav-admin').hidden = true;
  for (const node of document.querySelectorAll('[data-auth]')) node.hidden = true;
  for (const node of document.querySelectorAll('[data-signin]')) node.hidden = false;
  forgetPersonal();
  $('dino-live').hidden = true;
  $('map-box').hidden = true;
  closePayment();
  if (view === 'admin') showView('home');
  // On the map view the signed-out text takes the place of the player's position.
  loadMap();
  // The voice room was opened with this session; it ends with it, also while still joining.
  if (inVoice()) leaveVoice();
}

// ---- Server status, news and notifications ----

const NOTIFY_KEY = 'zorv.notify';
const SENT_KEY = 'zorv.notified';
let prevUp = null;
let joinAddress = null;
let discordInvite = null;

const statusServer = (s) => (isRecord(s?.server) ? s.server : null);
const statusNow = (s) => numberOf(statusServer(s)?.now, Date.now());

const statusLoad = newestWins();

async function loadStatus() {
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

const updatesLoad = newestWins();

async function loadUpdates() {
  const drawable = updatesLoad();
  let list = null;
  try {
    const answer = await api('/updates');
    if (isRecord(answer)) list = answer.updates === undefined || answer.updates === null ? [] : answer.updates;
  } catch {
    // Shown as a failed load below.
  }
  if (!drawable()) return;
  renderUpdates(Array.isArray(list) ? list.filter(isRecord) : null);
}

function renderUpdates(list) {
  const box = $('updates');
  if (!list) return box.replaceChildren(el('li', 'muted', 'Could not load updates.'));
  if (!list.length) return box.replaceChildren(el('li', 'muted', 'No updates yet.'));
  box.replaceChildren(
    ...list.map((entry) => {
      const item = el('li', 'upd');
      const head = el('div', 'upd-head');
      const at = Number.isFinite(entry.at) ? ubDay(entry.at) : '';
      head.append(el('span', 'tag', 'Update'), el('strong', 'upd-title', textOf(entry.title)), el('time', 'upd-date', at));
      item.append(head, el('p', 'upd-body', textOf(entry.body).replace(/[\r\n]+/g, ' ')));
      return item;
    }),
  );
}

// ---- Update flow ----

let pendingUpdate = null;
let updating = false;
// Set from an install request until `updating` takes over, so the wait for voice to end
// cannot let a second install through.
let installStarting = false;

async function autoUpdate(manual = false) {
  if (updating || installStarting) return;
  const bar = $('update-bar');
  let info;
  try {
    info = await invoke('check_update');
  } catch {
    if (manual) note(bar, 'Could not check for updates.');
    return;
  }
  if (!info) {
    if (manual) noteFor(bar, 'You have the latest version.', true, 4000);
    return;
  }
  pendingUpdate = info;
  if (inVoice()) {
    showPending();
    return;
  }
  await installNow();
}

// "Check Updates" checks by hand, or installs the update that is waiting.
const checkUpdates = () => whileBusy('update', () => (pendingUpdate ? installNow() : autoUpdate(true)));

function showPending() {
  if (!pendingUpdate) return;
  const version = pendingUpdate.version;
  $('check-updates').classList.add('pending');
  $('check-updates-text').textContent = `Update to ${version}`;
  $('update-now-text').textContent = `Update to ${version}`;
  $('update-now').hidden = false;
  note(
    $('update-bar'),
    `Version ${version} is ready. Press Update to install it — the launcher restarts in a few seconds.`,
  );
}

async function installNow() {
  if (!pendingUpdate || updating || installStarting) return;
  await whileBusy('update', async () => {
    installStarting = true;
    try {
      if (inVoice()) await leaveVoice();
    } finally {
      installStarting = false;
    }
    updating = true;
    const version = pendingUpdate.version;
    $('update-now').hidden = true;
    $('update-title').textContent = `Updating to version ${version}`;
    $('update-text').textContent = 'Downloading the new version. The launcher restarts by itself when it is done.';
    $('update-overlay').hidden = false;
    try {
      // Returning at all means nothing was installed: a started installer ends the launcher.
      await invoke('install_update');
    } catch {
      // Handled below like an install that did not happen.
    }
    $('update-overlay').hidden = true;
    showPending();
    note(
      $('update-bar'),
      `Could not install version ${version}. Press Update to try again, or download it from the website.`,
    );
    updating = false;
  });
}

// ---- Player card and daily reward ----

const cardLoad = newestWins();

async function loadMe() {
  if (!token()) {
    showSignedOut();
    return;
  }
  const drawable = cardLoad();
  let card;
  try {
    card = await api('/me', { auth: true });
  } catch {
    return;
  }
  if (!isRecord(card) || !drawable()) return;
  me = card;
  renderMe(card);
  renderShop(records(card.shop), numberOf(card.points?.balance));
  renderVip(card);
  loadStorage();
}

function renderMe(card) {
  const user = isRecord(card.user) ? card.user : {};
  const points = isRecord(card.points) ? card.points : {};
  const vip = isRecord(card.vip) ? card.vip : null;
  const player = isRecord(card.player) ? card.player : null;
  const dino = isRecord(player?.dino) ? player.dino : null;
  const admin = user.admin === true;
  const name = textOf(user.name);

  $('login').hidden = true;
  $('who').hidden = false;
  $('logout').hidden = false;
  for (const node of document.querySelectorAll('[data-auth]')) node.hidden = false;
  for (const node of document.querySelectorAll('[data-signin]')) node.hidden = true;

  $('user-name').textContent = name;
  if (textOf(user.avatarUrl)) {
    $('avatar').src = user.avatarUrl;
    $('avatar').hidden = false;
  }
  const badge = $('user-badge');
  badge.textContent = admin ? 'Admin' : textOf(vip?.title) || 'Player';
  badge.className = 'badge';
  const tier = admin ? 'admin' : classWord(vip?.tier);
  if (tier) badge.classList.add(tier);
  $('nav-admin').hidden = !admin;

  $('hero-hello').textContent = 'Welcome back,';
  $('hero-name').textContent = name;
  $('st-dino').textContent = dino ? textOf(dino.species) : player?.online === true ? 'Choosing' : 'Not in-game';
  $('st-dino-sub').textContent = dino ? `${growthPct(dino.growth)} growth` : 'Growth unavailable';
  const balance = grouped(points.balance);
  $('st-points').textContent = balance;
  const claimed = points.claimedToday === true;
  $('st-points-sub').textContent = claimed ? 'Daily reward claimed' : 'Daily reward ready';

  $('dl-balance').textContent = balance;
  $('dl-reward').textContent = `+${numberOf(points.daily)} Points`;
  enable($('daily'), !claimed);
  $('daily').textContent = claimed ? 'Claimed Today' : 'Claim Reward';
  $('dl-status').textContent = claimed ? 'Claimed today' : 'Ready to claim';
  $('dl-status').className = claimed ? 'tile-status' : 'tile-status ok';
  $('dl-dino').textContent = dino ? `${textOf(dino.species)} · ${growthPct(dino.growth)}` : 'Not detected';
  $('dl-playtime').textContent = numberOf(player?.playtimeSecs) ? duration(player.playtimeSecs) : '–';
  $('dl-rule').textContent =
    `You earn ${numberOf(points.perHour)} points for every hour played. ` +
    `Claim ${numberOf(points.daily)} bonus points once a day after playing on the server.`;
  $('history').replaceChildren(...records(points.history).map(historyItem));
  $('sg-points').textContent = balance;
}

function historyItem(entry) {
  const reason = textOf(entry.reason);
  const label = el('span', 'hist-reason', REASONS[reason] ?? reason);
  const at = Date.parse(entry.at);
  const left = el('span', 'hist-left');
  left.append(label, el('time', null, Number.isFinite(at) ? ubDate(at) : ''));
  const delta = numberOf(entry.delta);
  const item = el('li');
  item.append(left, el('span', delta > 0 ? 'plus' : 'minus', signedDelta(delta)));
  return item;
}

// The card reload after the claim draws the button's new state; until it has, the claim is
// still under way and the button stays disabled, whatever a card from a timer says meanwhile.
function claimDaily() {
  return whileBusy('daily', async () => {
    let answer = null;
    try {
      answer = await api('/daily', { method: 'POST', auth: true });
    } catch (error) {
      if (ended(error)) return;
      // No answer: the message says something went wrong.
    }
    const message = dailyMessage(isRecord(answer) ? answer : null, me?.points?.daily);
    note($('daily-note'), message.text, message.ok);
    // Only a card that arrives from now on says whether another claim is possible.
    enable($('daily'), false);
    await loadMe();
  });
}

// ---- VIP packages and shop ----

let payTimer = null;
let payInvoice = null;

function renderVip(m) {
  const vip = isRecord(m?.vip) ? m.vip : null;
  const packages = isRecord(m?.packages) ? m.packages : {};
  const canBuy = packages.canBuy === true;
  const ends = Date.parse(vip?.endsAt);
  const endDay = Number.isFinite(ends) ? ubDay(ends) : '';
  $('vip-current').textContent = vip
    ? `Your package: ${textOf(vip.title)} · +${vip.pct}% growth · until ${endDay}. Buying again adds 30 days to it.`
    : 'Faster growth while you play, for a month. Works for every carnivore and herbivore. Paid with QPay.';
  $('vip-list').replaceChildren(
    ...records(packages.list).map((p) => {
      const mine = vip !== null && vip.tier === p.tier;
      const card = el('div', 'card');
      const tier = classWord(p.tier);
      if (tier) card.classList.add(tier);
      if (mine) card.classList.add('active');
      const top = el('div', 'card-top');
      top.append(el('span', null, `${p.days} DAYS`), el('span', 'pill', mine ? 'Active' : p.tier === 'diamond' ? 'Best' : 'Popular'));
      const rows = keyRows([
        ['Growth speed', `+${p.pct}% while playing`],
        ['Storage slots', `${p.slots} (free: 1)`],
        ['Species', 'Every carnivore and herbivore'],
        ['After death', 'Package stays active'],
      ]);
      const price = el('div', 'price', formatMnt(p.price));
      price.append(el('small', null, ' / month'));
      card.append(top, el('div', 'card-title', textOf(p.title)), el('div', 'vip-pct', `+${p.pct}%`), rows, price);
      if (mine) {
        const left = Math.max(0, Math.ceil((ends - Date.now()) / DAY_MS)) || 0;
        const line = el('div', left <= 3 ? 'vip-left soon' : 'vip-left');
        line.textContent = `Active until ${endDay} · ${left} ${left === 1 ? 'day' : 'days'} left`;
        card.append(line);
      }
      const label = !canBuy ? 'Payments open soon' : mine ? `Extend ${p.days} days` : 'Buy with QPay';
      const button = el('button', 'btn btn-gold', label);
      button.type = 'button';
      // One invoice request at a time, whichever package asked for it.
      button.dataset.busy = 'vip';
      enable(button, canBuy);
      button.addEventListener('click', () => buyVip(p.tier));
      card.append(button);
      return card;
    }),
  );
}

function keyRows(pairs) {
  const list = el('dl', 'rows');
  for (const [key, value] of pairs) list.append(el('dt', null, key), el('dd', null, value));
  return list;
}

function stopPayment() {
  clearInterval(payTimer);
  payTimer = null;
  payInvoice = null;
}

async function buyVip(tier) {
  let invoice = null;
  try {
    invoice = await whileBusy('vip', () => api('/vip/buy', { method: 'POST', auth: true, body: { tier } }));
  } catch (error) {
    if (ended(error)) return;
    // No invoice.
  }
  if (!invoice?.id || !invoice?.qr) {
    note($('shop-note'), 'Could not create the invoice. Please try again.');
    return;
  }
  $('pay-qr').src = `data:image/png;base64,${invoice.qr}`;
  $('pay-title').textContent = `${textOf(invoice.title)} · ${formatMnt(invoice.amount)}`;
  note($('pay-status'), 'Waiting for payment…');
  $('pay-box').hidden = false;
  stopPayment();
  const id = String(invoice.id);
  payInvoice = id;
  payTimer = setInterval(() => pollPayment(id), 3000);
}

async function pollPayment(id) {
  let answer;
  try {
    answer = await api(`/vip/payment?id=${encodeURIComponent(id)}`, { auth: true });
  } catch {
    return;
  }
  // An answer for an invoice that was closed or replaced meanwhile is dropped.
  if (answer?.status !== 'paid' || payInvoice !== id) return;
  stopPayment();
  note($('pay-status'), 'Payment confirmed. Your package is active!', true);
  loadMe();
}

function closePayment() {
  stopPayment();
  $('pay-box').hidden = true;
}

function renderShop(items, balance) {
  $('shop-empty').hidden = items.length > 0;
  $('shop').replaceChildren(
    ...items.map((item) => {
      const card = el('div', 'card');
      const short = item.price - balance;
      const button = el('button', 'btn btn-gold', short > 0 ? `${short} more points needed` : 'Buy');
      button.type = 'button';
      button.dataset.busy = `shop:${item.id}`;
      enable(button, short <= 0);
      button.addEventListener('click', () => buy(item.id, button.dataset.busy));
      card.append(
        el('div', 'card-title', textOf(item.title)),
        el('p', 'small muted', `${textOf(item.text)} Once every ${item.cooldownHours}h.`),
        el('div', 'price', `${item.price} pts`),
        button,
      );
      return card;
    }),
  );
}

// The item's button stays disabled until the card reload has drawn the new balance.
function buy(itemId, key) {
  return whileBusy(key, async () => {
    let answer = null;
    try {
      answer = await api('/shop', { method: 'POST', auth: true, body: { item: itemId } });
    } catch (error) {
      if (ended(error)) return;
      // Counted as a failed purchase.
    }
    if (answer?.result === 'ok') note($('shop-note'), 'Purchased.', true);
    else note($('shop-note'), 'Purchase failed. No points were taken.');
    await loadMe();
  });
}

// ---- Dinosaur storage ----

let storageBusy = false;
let stickyUntil = 0;
const STORE_DONE = 'Your dinosaur is stored. Pick a new one at the spawn screen.';

const storageLoad = newestWins();

async function loadStorage() {
  if (!token() || storageBusy) return;
  const drawable = storageLoad();
  let o = null;
  try {
    o = await api('/dino', { auth: true });
  } catch (error) {
    if (ended(error)) return;
    // No overview.
  }
  if (storageBusy || !drawable()) return;
  if (!isRecord(o)) o = null;
  const held = Date.now() <= stickyUntil;
  if (!o || o.available === false) {
    if (!held) note($('dino-note'), 'Storage is temporarily unavailable.');
    if (!Array.isArray(o?.stored)) return;
  } else if (!held) {
    note($('dino-note'), '');
  }
  storage = o;
  renderStorage(o);
}

function renderStorage(o) {
  const list = records(o.stored);
  const n = list.length;
  const slots = numberOf(o.slots);
  const available = o.available === true;
  const cooling = numberOf(o.cooldownMs) > 0;
  $('st-storage').textContent = `${n} / ${slots}`;
  $('sg-slots').textContent = `${n}/${slots}`;
  $('sg-count').textContent = String(n);
  $('sg-prime').textContent = String(list.filter((d) => d.prime === true).length);

  const live = isRecord(o.dino) ? o.dino : null;
  $('dino-live').hidden = !live;
  $('dino-offline').hidden = Boolean(live);
  if (live) renderLive(live, o, n >= slots);

  $('dino-empty').hidden = n > 0;
  $('dino-list').replaceChildren(
    ...list.map((d, i) => {
      const k = i + 1;
      const restoring = d.status === 'restoring';
      const card = el('div', 'card');
      const top = el('div', 'card-top');
      top.append(el('span', null, `#${String(k).padStart(2, '0')}`), el('span', 'pill', restoring ? 'Loading' : 'Stored'));
      const title = el('div', 'card-title', textOf(d.species));
      if (d.prime === true) title.append(el('span', 'prime', 'PRIME'));
      const mutations = Array.isArray(d.mutations) ? d.mutations.filter((m) => typeof m === 'string') : [];
      const storedAt = Date.parse(d.stored_at);
      const rows = keyRows([
        ['Growth', growthPct(d.growth)],
        ['Gender', d.female === true ? 'Female' : 'Male'],
        ['Mutations', mutations.length ? mutations.join(', ') : 'None'],
        ['Stored', Number.isFinite(storedAt) ? ubDate(storedAt) : ''],
      ]);
      const button = el('button', 'btn btn-gold', restoring ? 'Loading' : 'Load Dino');
      button.type = 'button';
      button.disabled = !(d.status === 'stored' && available && !cooling);
      const species = textOf(d.species);
      button.addEventListener('click', () =>
        storageAction({ action: 'restore', which: String(k) }, button, `${species} is back. Growth and mutations restored.`),
      );
      const actions = el('div', 'card-actions');
      actions.append(button);
      card.append(top, title, el('div', 'small muted', dinoMeta(d)), rows, actions);
      return card;
    }),
  );
}

function renderLive(live, o, full) {
  const rules = isRecord(o.rules) ? o.rules : {};
  const cooldownMs = numberOf(o.cooldownMs);
  const mutationCooldownMs = numberOf(o.mutationCooldownMs);
  $('dino-live-title').textContent = textOf(live.species);
  $('dino-live-meta').textContent = `${growthPct(live.growth)} growth`;
  $('dino-store').disabled = o.available !== true || full || cooldownMs > 0;
  $('dino-store-rule').textContent = full
    ? 'All slots are used. Load a dinosaur first.'
    : cooldownMs > 0
      ? `Next store in ${waitMin(cooldownMs)}.`
      : `Needs ${numberOf(rules.minGrowthPct, 75)}%+ growth.`;

  const current = Array.isArray(live.current) ? live.current.map(textOf) : [];
  const all = Array.isArray(live.all) ? live.all.map(textOf) : [];
  $('mut-slots').replaceChildren(
    ...current.map((own, i) => {
      const number = i + 1;
      const row = el('div', 'mut-slot');
      row.append(el('span', 'mut-no', String(number)));
      if (!own) {
        row.append(el('span', 'locked', 'Locked'));
        return row;
      }
      const choice = el('select');
      choice.id = `mut-${number}`;
      choice.setAttribute('aria-label', `Slot ${number}`);
      for (const name of slotOptions(current, all, i)) {
        const option = el('option', null, name);
        option.value = name;
        option.selected = name === own;
        choice.append(option);
      }
      const button = el('button', 'btn btn-ghost', 'Change');
      button.type = 'button';
      button.disabled = true;
      choice.addEventListener('change', () => {
        button.disabled = choice.value === own || mutationCooldownMs > 0;
      });
      button.addEventListener('click', () =>
        storageAction({ action: 'mutation', slot: number, name: choice.value }, button, 'Mutation changed.'),
      );
      row.append(choice, button);
      return row;
    }),
  );
  $('mut-rule').textContent =
    mutationCooldownMs > 0
      ? `Next change in ${waitMin(mutationCooldownMs)}.`
      : 'Swap a mutation you already unlocked in game for another of your species. ' +
        `Once every ${numberOf(rules.mutationCooldownMin, 60)} minutes.`;
}

async function storageAction(body, btn, done) {
  if (storageBusy) return;
  storageBusy = true;
  btn.disabled = true;
  const text = btn.textContent;
  btn.textContent = 'Please wait';
  let answer = null;
  let late = false;
  try {
    answer = await api('/dino', { method: 'POST', auth: true, body, timeoutMs: 40000 });
  } catch (error) {
    // No answer; one that came after sign-out changes nothing at all.
    late = ended(error);
  }
  btn.textContent = text;
  storageBusy = false;
  if (late) return;
  const result = isRecord(answer) ? answer.result : 'error';
  note($('dino-note'), storageText(result ?? 'error', done), result === 'ok');
  stickyUntil = Date.now() + 15000;
  await loadStorage();
  loadMe();
}

// ---- Explored map ----

const mapLoad = newestWins();
// The answer last shown and the canvas size it was drawn at. The map is asked for every five
// seconds and mostly comes back the same; an identical answer is neither parsed nor drawn again.
let shownMap = null;
const canvasSize = () => `${$('map-canvas').clientWidth}x${$('map-canvas').clientHeight}`;

async function loadMap() {
  if (view !== 'map') return;
  if (!token()) {
    shownMap = null;
    $('map-box').hidden = true;
    $('map-status').textContent = mapStatusText(null, false);
    return;
  }
  const drawable = mapLoad();
  let text;
  let answer;
  try {
    text = await apiText('/map', { auth: true });
    if (view !== 'map' || !drawable()) return;
    if (shownMap?.text === text && shownMap.size === canvasSize()) return;
    answer = JSON.parse(text);
  } catch (error) {
    if (!ended(error) && view === 'map' && drawable()) {
      shownMap = null;
      $('map-status').textContent = 'Could not reach the server.';
    }
    return;
  }
  showMap(answer);
  shownMap = { text, size: canvasSize() };
}

function showMap(answer) {
  const me = isRecord(answer?.me) ? answer.me : null;
  const image = isRecord(answer?.image) && textOf(answer.image.url) ? answer.image : null;
  if (!image) {
    $('map-box').hidden = true;
    drawExplored(isRecord(answer?.explored) ? answer.explored : null, me);
    return;
  }
  $('map-canvas').hidden = true;
  const img = $('map-img');
  if (img.dataset.src !== image.url) {
    img.dataset.src = image.url;
    img.src = image.url;
  }
  $('map-box').hidden = false;
  placeMarker(me);
  $('map-status').textContent = mapStatusText(me, true);
}

function placeMarker(me) {
  const marker = $('marker');
  const status = me?.status;
  if (status !== 'ok' && status !== 'last') {
    marker.hidden = true;
    return;
  }
  const species = textOf(me.species);
  marker.style.left = `${numberOf(me.u) * 100}%`;
  marker.style.top = `${numberOf(me.v) * 100}%`;
  marker.classList.toggle('last', status === 'last');
  $('marker-label').textContent = status === 'last' ? (species ? `Last seen · ${species}` : 'Last seen') : species;
  marker.hidden = false;
}

const CELL = 10000;
const KM = 100000;

function drawExplored(explored, me) {
  const cells = (Array.isArray(explored?.cells) ? explored.cells : []).filter(
    (c) => Array.isArray(c) && Number.isFinite(c[0]) && Number.isFinite(c[1]),
  );
  const cell = numberOf(explored?.cell) > 0 ? explored.cell : CELL;
  const live = me?.status === 'ok' && Number.isFinite(me.x) && Number.isFinite(me.y) ? me : null;

  const canvas = $('map-canvas');
  canvas.hidden = false;
  const width = canvas.clientWidth;
  const height = canvas.clientHeight;
  const ratio = window.devicePixelRatio || 1;
  canvas.width = Math.round(width * ratio);
  canvas.height = Math.round(height * ratio);
  const g = canvas.getContext('2d');
  g.setTransform(ratio, 0, 0, ratio, 0, 0);
  g.clearRect(0, 0, width, height);

  const fit = exploredView({ cells, cell, me: live, width, height });
  if (!fit) {
    $('map-status').textContent = 'The island map builds up from where players go. It fills in as people play.';
    return;
  }
  // Cells of equal hits share one colour, worked out once per group rather than once per cell.
  const byHits = new Map();
  let max = 0;
  for (const c of cells) {
    const hits = numberOf(c[2]);
    max = Math.max(max, hits);
    if (!byHits.has(hits)) byHits.set(hits, []);
    byHits.get(hits).push(c);
  }
  const origin = fit.toPx(0, 0);
  const step = cell * fit.scale;
  const size = Math.max(1.5, step) + 0.5;
  for (const [hits, group] of byHits) {
    const t = cellShade(hits, max);
    const [r, gr, b] = [70 + 172 * t, 110 + 77 * t, 80 + 23 * t].map(Math.round);
    g.fillStyle = `rgba(${r}, ${gr}, ${b}, ${0.35 + 0.6 * t})`;
    for (const c of group) g.fillRect(origin.x + c[0] * step, origin.y + c[1] * step, size, size);
  }

  const km = KM * fit.scale;
  if (km > 20 && km < width / 2) {
    g.strokeStyle = 'rgba(239, 232, 214, 0.6)';
    g.lineWidth = 2;
    g.beginPath();
    g.moveTo(16, height - 18);
    g.lineTo(16 + km, height - 18);
    g.stroke();
    g.fillStyle = 'rgba(239, 232, 214, 0.8)';
    g.font = '12px "Segoe UI", sans-serif';
    g.fillText('1 km', 16, height - 26);
  }

  if (live) {
    const { x, y } = fit.toPx(live.x, live.y);
    g.beginPath();
    g.arc(x, y, 7, 0, Math.PI * 2);
    g.fillStyle = '#f2bb67';
    g.fill();
    g.lineWidth = 2;
    g.strokeStyle = '#070c09';
    g.stroke();
    const species = textOf(live.species);
    if (species) {
      g.font = '600 12px Bahnschrift, sans-serif';
      g.fillStyle = '#efe8d6';
      g.fillText(species.toUpperCase(), x + 11, y - 9);
    }
  }

  const where = live
    ? 'Your position is the gold dot.'
    : me?.status === 'down'
      ? 'Could not reach the server.'
      : 'Join with a dinosaur to see your position.';
  $('map-status').textContent =
    `Island map from where players have been (${cells.length} areas). ${where} Other players are never shown.`;
}

// ---- Admin panel ----

const ADMIN_TEXT = table({
  ok: 'Done.',
  offline: 'That player is not on the server.',
  'no-dino': 'That player has no dinosaur.',
  blocked: 'No free spot next to you. Move to open ground and try again.',
  invalid: 'Check the input.',
  forbidden: 'Admins only.',
  down: 'Could not reach the server.',
});

async function adminCall(body) {
  let answer = null;
  try {
    answer = await api('/admin', { method: 'POST', auth: true, body, timeoutMs: 15000 });
  } catch (error) {
    if (ended(error)) return false;
    // Counted as "down".
  }
  const code = answer === null ? 'down' : String(answer?.result ?? 'error');
  note($('admin-note'), ADMIN_TEXT[code] ?? `Failed (${code}).`, code === 'ok');
  return code === 'ok';
}

// Runs one admin action from a button, which stays disabled until the answer, also when the
// player list is rebuilt meanwhile.
const adminButton = (button, body) => whileBusy(button.dataset.busy, () => adminCall(body));

const adminLoad = newestWins();

async function loadAdmin() {
  if (view !== 'admin') return;
  const drawable = adminLoad();
  let answer = null;
  let failed = false;
  try {
    answer = await api('/admin', { auth: true });
  } catch (error) {
    if (ended(error)) return;
    failed = true;
  }
  // The view was left while the list was on its way, or a newer list is on screen.
  if (view !== 'admin' || !drawable()) return;
  const list = $('ad-players');
  if (!Array.isArray(answer?.players)) {
    $('ad-count').textContent = '';
    list.replaceChildren(el('li', 'muted', failed ? 'Admins only.' : 'Could not reach the server.'));
    return;
  }
  const players = records(answer.players);
  $('ad-count').textContent = `· ${players.length}`;
  if (!players.length) {
    list.replaceChildren(el('li', 'muted', 'Nobody online.'));
    return;
  }
  list.replaceChildren(...players.map(adminPlayer));
}

const PLAYER_ACTIONS = [
  ['Send', 'dm', ''],
  ['Bring', 'bring', ''],
  ['Unstuck', 'unstuck', ''],
  ['Slay', 'slay', ' btn-danger'],
  ['Kick', 'kick', ' btn-danger'],
];

function adminPlayer(p) {
  const id = textOf(p.id) || String(p.id ?? '');
  const item = el('li');
  const name = el('div', 'ap-name', textOf(p.name) || '?');
  name.append(el('small', null, `${id} · ${p.inGame === true ? 'in game' : 'choosing dinosaur'}`));
  const message = el('input', 'input');
  message.type = 'text';
  message.id = `dm-${id}`;
  message.maxLength = 200;
  message.placeholder = 'Private message';
  const actions = el('div', 'ap-actions');
  item.append(name, message, actions);
  for (const [label, action, style] of PLAYER_ACTIONS) {
    const button = el('button', `btn btn-ghost btn-small${style}`, label);
    button.type = 'button';
    button.dataset.busy = `admin:${action}:${id}`;
    enable(button, true);
    button.addEventListener('click', async () => {
      const body = { action, steamId: id };
      if (action === 'dm') body.text = message.value.trim().slice(0, 200);
      if (action === 'kick') body.text = 'Kicked by an admin';
      await adminButton(button, body);
      loadAdmin();
    });
    actions.append(button);
  }
  return item;
}

async function announce() {
  const field = $('ad-announce');
  const text = field.value.trim().slice(0, 300);
  if (!text) return;
  if (await adminButton($('ad-announce-btn'), { action: 'announce', text })) field.value = '';
}

// ---- Voice and push-to-talk ----

const PTT_KEY = 'zorv.ptt';
let voice = null;
// The join under way: each join replaces it, leaveVoice clears it, and every step of a join
// goes on only while it is still its own.
let joining = null;
let nearTimer = null;
let pttDown = false;

// In voice, or on the way there: what sign-out and updates must end or wait for.
const inVoice = () => voice !== null || joining !== null;

function pttVk() {
  const vk = Number(stored(PTT_KEY, '5'));
  return Number.isFinite(vk) ? vk : 5;
}

function voiceState(text, cls) {
  const state = $('voice-state');
  state.textContent = text;
  state.className = cls ? `voice-state ${cls}` : 'voice-state';
  $('st-voice').textContent = voice ? 'Connected' : 'Off';
  $('st-voice-sub').textContent = voice ? text : 'Proximity chat';
}

function renderVoice() {
  if (!voice) voiceState('Off');
  else if (pttVk() === 0) voiceState('Connected · open mic', 'on');
  else if (pttDown) voiceState('Talking', 'talking');
  else voiceState('Connected · hold your key to talk', 'on');
}

// The button stays disabled until the join has ended, however it ends.
const joinVoice = () => whileBusy('voice', joinRoom);

async function joinRoom() {
  const attempt = {};
  joining = attempt;
  const wanted = () => joining === attempt;
  let client = null;
  let connected = false;
  try {
    const grant = await api('/voice/token', { method: 'POST', auth: true });
    if (!wanted()) return;
    client = new VoiceClient({
      onState: (state) => {
        if (state === 'disconnected' && voice === client) leaveVoice(false);
      },
    });
    voice = client;
    await client.connect(grant?.url, grant?.token);
    connected = true;
    // Left meanwhile (sign-out, update): leaveVoice has disconnected the client.
    if (!wanted()) return;
    await invoke('set_ptt_key', { vk: pttVk() }).catch(() => {});
    if (!wanted()) return;
    await client.setTalking(pttVk() === 0);
    if (!wanted()) return;
    $('voice-toggle').textContent = 'Leave Voice';
    clearInterval(nearTimer);
    nearTimer = setInterval(refreshNear, 1000);
    refreshNear();
  } catch (err) {
    if (!wanted()) return;
    // A join that fails after connecting leaves the room: no microphone stays published
    // with nothing to end it. A failed connect has let go of its room already.
    if (connected) await leaveVoice();
    else voice = null;
    const text = String(err?.message ?? err);
    voiceState(text.includes('503') ? 'Voice opens soon' : 'Could not connect (check your microphone)');
  } finally {
    if (wanted()) joining = null;
  }
}

// The button stays disabled until the room is closed: a second press while it closes must
// not read as a press of "Join Voice".
function leaveVoice(disconnect = true) {
  return whileBusy('voice', async () => {
    clearInterval(nearTimer);
    nearTimer = null;
    joining = null;
    const client = voice;
    voice = null;
    if (disconnect && client) {
      try {
        await client.disconnect();
      } catch {
        // The host is told to stop watching the key all the same.
      }
    }
    await invoke('set_ptt_key', { vk: 0 }).catch(() => {});
    $('voice-toggle').textContent = 'Join Voice';
    renderVoice();
  });
}

const nearLoad = newestWins();

async function refreshNear() {
  const client = voice;
  if (!client) return;
  const drawable = nearLoad();
  let answer;
  try {
    answer = await api('/voice/near', { auth: true });
  } catch {
    return;
  }
  if (voice !== client || !drawable()) return;
  if (answer?.inGame === true) {
    client.setNear(records(answer.near));
    renderVoice();
  } else {
    client.setNear([]);
    voiceState('Works once you join with a dinosaur', 'on');
  }
}

async function setTalking(on) {
  try {
    await voice?.setTalking(on);
  } catch {
    // The next mode change or key event tries again.
  }
}

async function onTalkModeChange() {
  store(PTT_KEY, $('ptt-key').value);
  if (voice) {
    await invoke('set_ptt_key', { vk: pttVk() }).catch(() => {});
    await setTalking(pttVk() === 0);
  }
  renderVoice();
}

async function onPtt(payload) {
  pttDown = Boolean(payload);
  if (voice && pttVk() !== 0) await setTalking(pttDown);
  renderVoice();
}

// ---- Start-up ----

async function play() {
  invoke('play', { address: joinAddress }).catch(() => {});
  try {
    await navigator.clipboard?.writeText('ZORV');
  } catch {
    // The steps still say what to type.
  }
  $('join-overlay').hidden = false;
  $('join-ok').focus();
}

function openSite(path) {
  invoke('open_link', { url: site + path }).catch(() => {});
}

async function listen(event, handler) {
  try {
    await window.zorvHost.listen(event, (message) => handler(message?.payload));
  } catch {
    // Without the event the page works on; the feature it feeds stays quiet.
  }
}

function onClick(target, handler) {
  target.addEventListener('click', handler);
}

// The status, the player card and the news list, all at once.
const loadHome = () => Promise.all([loadStatus(), loadMe(), loadUpdates()]);

async function main() {
  try {
    const url = await invoke('site_url');
    if (typeof url === 'string' && url) site = url.replace(/\/+$/, '');
  } catch {
    // Outside the launcher the development website stays.
  }

  for (const button of document.querySelectorAll('.nav-item')) onClick(button, () => showView(button.dataset.view));
  for (const node of document.querySelectorAll('[data-go]')) onClick(node, () => showView(node.dataset.go));
  for (const node of document.querySelectorAll('[data-path]')) onClick(node, () => openSite(node.dataset.path));

  renderNotifyToggle();
  onClick($('notify-toggle'), toggleNotify);

  onClick($('check-updates'), checkUpdates);
  onClick($('update-now'), installNow);

  onClick($('pay-close'), closePayment);

  $('ptt-key').value = String(pttVk());
  $('ptt-key').addEventListener('change', onTalkModeChange);
  onClick($('voice-toggle'), () => (inVoice() ? leaveVoice() : joinVoice()));

  if (window.zorvHost) await listen('ptt', onPtt);

  onClick($('play'), play);
  onClick($('join-ok'), () => {
    $('join-overlay').hidden = true;
  });

  onClick($('refresh'), loadHome);

  onClick($('storage-refresh'), loadStorage);
  onClick($('dino-store'), () => storageAction({ action: 'store' }, $('dino-store'), STORE_DONE));

  onClick($('login'), login);
  onClick($('logout'), logout);
  onClick($('daily'), claimDaily);

  onClick($('discord'), () => {
    if (discordInvite) invoke('open_link', { url: discordInvite }).catch(() => {});
  });

  onClick($('admin-refresh'), loadAdmin);
  onClick($('ad-announce-btn'), announce);
  for (const button of document.querySelectorAll('[data-act]')) {
    onClick(button, () => adminButton(button, { action: button.dataset.act }));
  }

  if (window.zorvHost) await listen('login-result', onLoginResult);

  renderVoice();
  showSignedOut();

  await loadHome();

  showView(stored(VIEW_KEY, 'home'));

  autoUpdate();

  setInterval(() => autoUpdate(), 600000);
  setInterval(loadStatus, 30000);
  setInterval(() => {
    if (token()) loadMe();
  }, 120000);
  setInterval(() => {
    if (view === 'storage') loadStorage();
  }, 10000);
  setInterval(() => {
    if (view === 'admin') loadAdmin();
  }, 15000);
}

main();
