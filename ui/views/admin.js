// Admin view: server commands, announcements and the players online, for administrators.
import { table } from '../format.js';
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
  note($('admin-note'), ADMIN_TEXT[code] ?? `Failed (${code}).`, code === 'ok');
  return code === 'ok';
}

// Runs one admin action from a button, which stays disabled until the answer, also when the
// player list is rebuilt meanwhile.
const adminButton = (button, body) => whileBusy(button.dataset.busy, () => adminCall(body));

const adminLoad = newestWins();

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
  drawList(list, players, adminPlayer);
}

const PLAYER_ACTIONS = [
  ['Send', 'dm', ''],
  ['Bring', 'bring', ''],
  ['Unstuck', 'unstuck', ''],
  ['Slay', 'slay', ' btn-danger'],
  ['Kick', 'kick', ' btn-danger'],
];

function adminPlayer(p) {
  // A player without an identifier is listed, but no action can name them.
  const id = textOf(p.id);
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
    enable(button, id !== '');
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

export const view = {
  name: 'admin',
  refreshMs: PERIOD_MS.admin,
  load: loadAdmin,
  // Shown only to administrators; anyone else who asks for it gets the home view.
  available: () => session.isAdmin,
  bind() {
    onClick($('admin-refresh'), loadAdmin);
    onClick($('ad-announce-btn'), announce);
    for (const button of document.querySelectorAll('[data-act]')) {
      onClick(button, () => adminButton(button, { action: button.dataset.act }));
    }
  },
};
