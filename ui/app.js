// The launcher page: wires the views of the table below to navigation, refresh timers and the
// session, and starts everything up.
import * as host from './bridge.js';
import { keepClippedTextsTitled } from './clipped.js';
import { defaultLanguage, LANG_KEY, LANGUAGES, language, loadTexts, setLanguage, translateDocument } from './i18n.js';
import { $, el, every, onClick, onScreen, store, stored } from './page.js';
import { PERIOD_MS } from './periods.js';
import { session } from './session.js';
import { findSite, openSite } from './site.js';
import { bindStatus, loadStatus, redrawStatus } from './status.js';
import { bindTextSize } from './text-size.js';
import { autoUpdate, bindUpdate, redrawUpdate } from './update.js';
import { view as admin } from './views/admin.js';
import { view as daily } from './views/daily.js';
import { loadHome, view as home } from './views/home.js';
import { view as map } from './views/map.js';
import { view as shop } from './views/shop.js';
import { view as storage } from './views/storage.js';
import { onPtt, onPttBlocked, renderVoice, view as voice } from './views/voice.js';

// The views in the order of the sidebar. Each names its section `view-{name}` and may give:
//   bind()          wires its controls, once at start-up
//   load()          runs when the view opens, and as its refresh
//   leave()         runs when another view takes its place
//   refreshMs       how often `load` runs while the view is on screen: from start-up on, or
//                   from each opening when `restartsOnOpen` is set
//   available()     false while the view may not open (then home opens instead)
//   showCard(card)  draws from each player card the session brings
//   reset()         forgets the player's data at sign-out
//   redraw()        draws its texts anew in another language from the data it has
export const VIEWS = [home, daily, storage, map, shop, voice, admin];

// ---- Navigation ----

const VIEW_KEY = 'zorv.view';
let current = home;
let stopOpenedRefresh = () => {};

const canOpen = (view) => view.available?.() ?? true;

export function showView(name) {
  const next = VIEWS.find((view) => view.name === name && canOpen(view)) ?? home;
  if (next !== current) {
    $('views').scrollTop = 0;
    current.leave?.();
  }
  current = next;
  store(VIEW_KEY, next.name);
  for (const button of document.querySelectorAll('.nav-item')) {
    const active = button.dataset.view === next.name;
    button.classList.toggle('active', active);
    if (active) button.setAttribute('aria-current', 'page');
    else button.removeAttribute('aria-current');
  }
  for (const view of VIEWS) $(`view-${view.name}`).hidden = view !== next;
  stopOpenedRefresh();
  stopOpenedRefresh = () => {};
  next.load?.();
  if (next.restartsOnOpen) stopOpenedRefresh = every(next.refreshMs, next.load);
}

// ---- Session ----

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

// Parts of views shown only to a signed-in player (`data-auth`), and the invitations to sign in
// that stand in their place meanwhile (`data-signin`).
function showSignedInParts(on) {
  for (const node of document.querySelectorAll('[data-auth]')) node.hidden = !on;
  for (const node of document.querySelectorAll('[data-signin]')) node.hidden = on;
}

session.addEventListener('signed-in', ({ detail: card }) => {
  showSignedInParts(true);
  for (const view of VIEWS) view.showCard?.(card);
});

session.addEventListener('signed-out', () => {
  showSignedInParts(false);
  forgetPersonal();
  translateDocument();
  for (const view of VIEWS) view.reset?.();
  if (!canOpen(current)) showView(home.name);
});

// ---- Language ----

// The switch "EN · МН" at the sidebar's foot: one button per language of the catalogs.
function drawLanguageSwitch() {
  const box = $('lang-switch');
  box.replaceChildren();
  LANGUAGES.forEach(({ code, label }, i) => {
    if (i) box.append(el('span', 'lang-sep', '·'));
    const button = el('button', 'lang-btn', label);
    button.type = 'button';
    button.lang = code;
    button.id = `lang-${code}`;
    button.dataset.lang = code;
    button.setAttribute('aria-pressed', String(code === language()));
    onClick(button, () => switchLanguage(code));
    box.append(button);
  });
}

// Redraws every text at once from the data the page has: no reload, no website request.
function switchLanguage(code) {
  store(LANG_KEY, code);
  setLanguage(code);
  translateDocument();
  drawLanguageSwitch();
  session.redraw();
  redrawStatus();
  redrawUpdate();
  for (const view of VIEWS) view.redraw?.();
}

// ---- Start-up ----

async function main() {
  bindTextSize();
  // The host names the website while the page draws its fixed texts.
  const siteFound = findSite();
  await loadTexts(stored(LANG_KEY, null) ?? defaultLanguage(navigator.languages));
  translateDocument();
  drawLanguageSwitch();
  keepClippedTextsTitled();
  await siteFound;

  for (const button of document.querySelectorAll('.nav-item')) onClick(button, () => showView(button.dataset.view));
  for (const node of document.querySelectorAll('[data-go]')) onClick(node, () => showView(node.dataset.go));
  for (const node of document.querySelectorAll('[data-path]')) onClick(node, () => openSite(node.dataset.path));

  bindStatus();
  bindUpdate();
  for (const view of VIEWS) view.bind?.();

  await host.onPttKey(onPtt);
  await host.onPttBlocked(onPttBlocked);
  renderVoice();
  await session.start();

  await loadHome();

  showView(stored(VIEW_KEY, 'home'));

  autoUpdate();

  every(PERIOD_MS.updateCheck, () => autoUpdate());
  every(PERIOD_MS.status, loadStatus);
  every(PERIOD_MS.card, () => {
    if (session.signedIn) session.reload();
  });
  for (const view of VIEWS) {
    if (view.refreshMs && !view.restartsOnOpen) {
      every(view.refreshMs, () => {
        if (onScreen(view.name)) view.load();
      });
    }
  }
}

main();
