// Admin view: server commands, announcements and the players online, for administrators.
import { table } from '../format.js';
import { t } from '../i18n.js';
import { $, drawList, el, enable, newestWins, note, onClick, onScreen, whileBusy } from '../page.js';
import { PERIOD_MS } from '../periods.js';
import { isRecord, records, textOf } from '../read.js';
import { ended, session } from '../session.js';

export const ADMIN_TEXT = table({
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
    answer = await session.api('/admin', { method: 'POST', body, timeoutMs: 15000 });
  } catch (error) {
    if (ended(error)) return false;
    // Counted as "down".
  }
  const code = answer === null ? 'down' : (isRecord(answer) && textOf(answer.result)) || 'error';
  note($('admin-note'), ADMIN_TEXT[code] ? t(ADMIN_TEXT[code]) : t('Failed ({{code}}).', { code }), code === 'ok');
  return code === 'ok';
}

// Runs one admin action from a button, which stays disabled until the answer, also when the
// player list is rebuilt meanwhile.
const adminButton = (button, body) => whileBusy(button.dataset.busy, () => adminCall(body));

const adminLoad = newestWins();
// The players of the last list, for the search field to filter without asking again.
let players = [];
// Whether the last answer listed the players (and not a failure).
let listed = false;

async function loadAdmin() {
  if (!onScreen('admin')) return;
  const drawable = adminLoad();
  let answer = null;
  let failed = false;
  try {
    answer = await session.api('/admin');
  } catch (error) {
    if (ended(error)) return;
    failed = true;
  }
  // The view was left while the list was on its way, or a newer list is on screen.
  if (!onScreen('admin') || !drawable()) return;
  if (!Array.isArray(answer?.players)) {
    players = [];
    listed = false;
    $('ad-count').textContent = '';
    $('ad-players').replaceChildren(el('li', 'muted', t(failed ? 'Admins only.' : 'Could not reach the server.')));
    return;
  }
  players = records(answer.players).map((p) => ({ id: textOf(p.id), name: textOf(p.name), inGame: p.inGame === true }));
  listed = true;
  $('ad-count').textContent = `· ${players.length}`;
  renderPlayers();
}

// The players whose name or Steam ID holds the search text, letter case aside.
function matching() {
  const query = $('ad-search').value.trim().toLowerCase();
  if (!query) return players;
  return players.filter((p) => p.name.toLowerCase().includes(query) || p.id.toLowerCase().includes(query));
}

// Draws the list anew. What the administrator is typing stays: the text of every message field
// whose player is still listed, and the focus with its caret.
function renderPlayers() {
  const list = $('ad-players');
  const typed = new Map(
    [...list.querySelectorAll('input[data-player]')].map((field) => [field.dataset.player, field.value]),
  );
  const focused = list.contains(document.activeElement) ? document.activeElement : null;
  const focusKey = focused?.dataset.keep;
  const caret = focused instanceof HTMLInputElement ? [focused.selectionStart, focused.selectionEnd] : null;

  const shown = matching();
  if (!players.length) list.replaceChildren(el('li', 'muted', t('Nobody online.')));
  else if (!shown.length) list.replaceChildren(el('li', 'muted', t('No player found.')));
  else drawList(list, shown, adminPlayer);

  for (const field of list.querySelectorAll('input[data-player]')) {
    if (typed.has(field.dataset.player)) field.value = typed.get(field.dataset.player);
  }
  const again = focusKey && [...list.querySelectorAll('[data-keep]')].find((node) => node.dataset.keep === focusKey);
  if (again) {
    again.focus();
    if (caret) again.setSelectionRange(...caret);
  }
}

const PLAYER_ACTIONS = [
  ['Send', 'dm', ''],
  ['Bring', 'bring', ''],
  ['Unstuck', 'unstuck', ''],
  ['Slay', 'slay', ' btn-danger'],
  ['Kick', 'kick', ' btn-danger'],
];

function adminPlayer(p) {
  const { id } = p;
  const item = el('li');
  const name = el('div', 'ap-name', p.name || '?');
  name.append(el('small', null, `${id} · ${t(p.inGame ? 'in game' : 'choosing dinosaur')}`));
  const message = el('input', 'input');
  message.type = 'text';
  message.id = `dm-${id}`;
  message.dataset.player = id;
  message.dataset.keep = `message:${id}`;
  message.maxLength = 200;
  message.placeholder = t('Private message');
  const actions = el('div', 'ap-actions');
  item.append(name, message, actions);
  for (const [label, action, style] of PLAYER_ACTIONS) {
    const button = el('button', `btn btn-ghost btn-small${style}`, t(label));
    button.type = 'button';
    button.dataset.busy = `admin:${action}:${id}`;
    button.dataset.keep = `${action}:${id}`;
    // A player without an identifier is listed, but no action can name them.
    enable(button, id !== '');
    button.addEventListener('click', async () => {
      const body = { action, steamId: id };
      if (action === 'dm') body.text = message.value.trim().slice(0, 200);
      if (action === 'kick') body.text = 'Kicked by an admin';
      // A message that was sent leaves its field (the one on screen now), as an announcement does.
      if ((await adminButton(button, body)) && action === 'dm') {
        const field = [...$('ad-players').querySelectorAll('input[data-player]')].find((f) => f.dataset.player === id);
        if (field) field.value = '';
      }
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

export const view = {
  name: 'admin',
  refreshMs: PERIOD_MS.admin,
  load: loadAdmin,
  // Shown only to administrators; anyone else who asks for it gets the home view.
  available: () => session.isAdmin,
  reset() {
    players = [];
    listed = false;
  },
  redraw() {
    if (listed) renderPlayers();
  },
  bind() {
    onClick($('admin-refresh'), loadAdmin);
    $('ad-search').addEventListener('input', renderPlayers);
    onClick($('ad-announce-btn'), announce);
    for (const button of document.querySelectorAll('[data-act]')) {
      onClick(button, () => adminButton(button, { action: button.dataset.act }));
    }
  },
};
