// Home view: the server at a glance, the news list and the Play button.
import * as host from '../bridge.js';
import { hideDialog, showDialog } from '../dialog.js';
import { growthPct, ubDay } from '../format.js';
import { t } from '../i18n.js';
import { $, drawList, el, newestWins, onClick } from '../page.js';
import { grouped, instantOf, isRecord, textOf } from '../read.js';
import { session } from '../session.js';
import { request } from '../site.js';
import { joinAddress, loadStatus } from '../status.js';

const updatesLoad = newestWins();
// The news list last drawn (null after a failed load), kept to redraw it in another language.
let shownUpdates = [];

async function loadUpdates() {
  const drawable = updatesLoad();
  let list = null;
  try {
    const answer = await request('/updates');
    if (isRecord(answer)) list = answer.updates === undefined || answer.updates === null ? [] : answer.updates;
  } catch {
    // Shown as a failed load below.
  }
  if (!drawable()) return;
  renderUpdates(Array.isArray(list) ? list.filter(isRecord) : null);
}

function renderUpdates(list) {
  shownUpdates = list;
  const box = $('updates');
  if (!list) return box.replaceChildren(el('li', 'muted', t('Could not load updates.')));
  if (!list.length) return box.replaceChildren(el('li', 'muted', t('No updates yet.')));
  drawList(box, list, (entry) => {
    const item = el('li', 'upd');
    const head = el('div', 'upd-head');
    const at = instantOf(entry.at);
    const day = at === null ? '' : ubDay(at);
    head.append(
      el('span', 'tag', t('Update')),
      el('strong', 'upd-title', textOf(entry.title)),
      el('time', 'upd-date', day),
    );
    item.append(head, el('p', 'upd-body', textOf(entry.body).replace(/[\r\n]+/g, ' ')));
    return item;
  });
}

// The status, the player card and the news list, all at once.
export const loadHome = () => Promise.all([loadStatus(), session.reload(), loadUpdates()]);

// The greeting and the player's tiles, from the player card.
function renderPlayer(card) {
  const user = isRecord(card.user) ? card.user : {};
  const points = isRecord(card.points) ? card.points : {};
  const player = isRecord(card.player) ? card.player : null;
  const dino = isRecord(player?.dino) ? player.dino : null;
  $('hero-hello').textContent = t('Welcome back,');
  $('hero-name').textContent = textOf(user.name);
  $('st-dino').textContent = dino ? textOf(dino.species) : player?.online === true ? t('Choosing') : t('Not in-game');
  $('st-dino-sub').textContent = dino
    ? t('{{growth}} growth', { growth: growthPct(dino.growth) })
    : t('Growth unavailable');
  $('st-points').textContent = grouped(points.balance);
  $('st-points-sub').textContent = points.claimedToday === true ? t('Daily reward claimed') : t('Daily reward ready');
}

// The join dialog's texts while the game starts; a start that failed replaces them.
const JOIN_TITLE = 'The Isle is starting';
const JOIN_LINE = 'The game opens on its main menu. Join the server in three steps:';

const closeJoin = () => hideDialog($('join-overlay'));

async function play() {
  let started = true;
  try {
    await host.play(joinAddress);
  } catch {
    started = false;
  }
  if (started) {
    try {
      await navigator.clipboard?.writeText('ZORV');
    } catch {
      // The steps still say what to type.
    }
  }
  $('join-title').textContent = t(started ? JOIN_TITLE : 'Steam did not start');
  $('join-line').textContent = t(started ? JOIN_LINE : 'Install Steam or start it, then press Play again.');
  $('join-steps').hidden = !started;
  showDialog($('join-overlay'), { focus: $('join-ok'), onEscape: closeJoin });
}

export const view = {
  name: 'home',
  load: loadUpdates,
  bind() {
    onClick($('play'), play);
    onClick($('join-ok'), closeJoin);
    onClick($('refresh'), loadHome);
  },
  showCard: renderPlayer,
  redraw() {
    if (session.card) renderPlayer(session.card);
    if (shownUpdates?.length !== 0) renderUpdates(shownUpdates);
  },
};
