// Home view: the server at a glance, the news list and the Play button.
import { ubDay } from '../format.js';
import { $, drawList, el, invoke, newestWins, onClick } from '../page.js';
import { instantOf, isRecord, textOf } from '../read.js';
import { api } from '../site.js';
import { joinAddress, loadStatus } from '../status.js';
import { loadMe } from './daily.js';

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
  drawList(box, list, (entry) => {
    const item = el('li', 'upd');
    const head = el('div', 'upd-head');
    const at = instantOf(entry.at);
    const day = at === null ? '' : ubDay(at);
    head.append(el('span', 'tag', 'Update'), el('strong', 'upd-title', textOf(entry.title)), el('time', 'upd-date', day));
    item.append(head, el('p', 'upd-body', textOf(entry.body).replace(/[\r\n]+/g, ' ')));
    return item;
  });
}

// The status, the player card and the news list, all at once.
export const loadHome = () => Promise.all([loadStatus(), loadMe(), loadUpdates()]);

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

export const view = {
  name: 'home',
  load: loadUpdates,
  bind() {
    onClick($('play'), play);
    onClick($('join-ok'), () => {
      $('join-overlay').hidden = true;
    });
    onClick($('refresh'), loadHome);
  },
};
