// Storage view: the dinosaurs a player keeps on the website, and the live one to store.
import { dinoMeta, growthPct, slotOptions, storageText, ubDate, waitMin } from '../format.js';
import { t } from '../i18n.js';
import { $, drawList, el, enable, isBusy, keyRows, newestWins, note, onClick, whileBusy } from '../page.js';
import { PERIOD_MS } from '../periods.js';
import { grouped, instantOf, isRecord, NO_NUMBER, numberOf, records, texts, textOf } from '../read.js';
import { ended, session } from '../session.js';

// The one storage action under way: while it runs no other starts and refreshes are dropped.
const STORAGE_ACTION = 'dino';
// Until then the last action's answer stays in `dino-note` through the refreshes.
let stickyUntil = 0;
// The notes of actions that succeeded, as catalog keys.
const STORE_DONE = 'Your dinosaur is stored. Pick a new one at the spawn screen.';
const MUTATION_DONE = 'Mutation changed.';

const storageLoad = newestWins();
// The overview last drawn, kept to redraw it in another language.
let shownOverview = null;

export async function loadStorage() {
  if (!session.signedIn || isBusy(STORAGE_ACTION)) return;
  const drawable = storageLoad();
  let o = null;
  try {
    o = await session.api('/dino');
  } catch (error) {
    if (ended(error)) return;
    // No overview.
  }
  if (isBusy(STORAGE_ACTION) || !drawable()) return;
  if (!isRecord(o)) o = null;
  const held = Date.now() <= stickyUntil;
  if (!o || o.available === false) {
    if (!held) note($('dino-note'), t('Storage is temporarily unavailable.'));
    if (!Array.isArray(o?.stored)) return;
  } else if (!held) {
    note($('dino-note'), '');
  }
  renderStorage(o);
}

function renderStorage(o) {
  shownOverview = o;
  const list = records(o.stored);
  const n = list.length;
  const slots = numberOf(o.slots, null);
  const available = o.available === true;
  const cooling = numberOf(o.cooldownMs) > 0;
  $('st-storage').textContent = `${n} / ${slots ?? NO_NUMBER}`;
  $('sg-slots').textContent = `${n}/${slots ?? NO_NUMBER}`;
  $('sg-count').textContent = String(n);
  $('sg-prime').textContent = String(list.filter((d) => d.prime === true).length);

  const live = isRecord(o.dino) ? o.dino : null;
  $('dino-live').hidden = !live;
  $('dino-offline').hidden = Boolean(live);
  if (live) renderLive(live, o, slots !== null && n >= slots);

  $('dino-empty').hidden = n > 0;
  drawList(
    $('dino-list'),
    list,
    (d, i) => {
      const k = i + 1;
      const restoring = d.status === 'restoring';
      const card = el('div', 'card');
      const top = el('div', 'card-top');
      top.append(
        el('span', null, `#${String(k).padStart(2, '0')}`),
        el('span', 'pill', t(restoring ? 'Loading' : 'Stored')),
      );
      const title = el('div', 'card-title', textOf(d.species));
      if (d.prime === true) title.append(el('span', 'prime', 'PRIME'));
      const mutations = texts(d.mutations);
      const storedAt = instantOf(d.stored_at);
      const rows = keyRows([
        [t('Growth'), growthPct(d.growth)],
        [t('Gender'), t(d.female === true ? 'Female' : 'Male')],
        [t('Mutations'), mutations.length ? mutations.join(', ') : t('None')],
        [t('Stored'), storedAt === null ? '' : ubDate(storedAt)],
      ]);
      const button = el('button', 'btn btn-gold', t(restoring ? 'Loading' : 'Load Dino'));
      button.type = 'button';
      enable(button, d.status === 'stored' && available && !cooling);
      const species = textOf(d.species);
      button.addEventListener('click', () =>
        storageAction(
          { action: 'restore', which: String(k) },
          button,
          t('{{species}} is back. Growth and mutations restored.', { species }),
        ),
      );
      const actions = el('div', 'card-actions');
      actions.append(button);
      card.append(top, title, el('div', 'small muted', dinoMeta(d)), rows, actions);
      return card;
    },
    'p',
  );
}

function renderLive(live, o, full) {
  const rules = isRecord(o.rules) ? o.rules : {};
  const cooldownMs = numberOf(o.cooldownMs);
  const mutationCooldownMs = numberOf(o.mutationCooldownMs);
  $('dino-live-title').textContent = textOf(live.species);
  $('dino-live-meta').textContent = t('{{growth}} growth', { growth: growthPct(live.growth) });
  enable($('dino-store'), o.available === true && !full && cooldownMs <= 0);
  $('dino-store-rule').textContent = full
    ? t('All slots are used. Load a dinosaur first.')
    : cooldownMs > 0
      ? t('Next store in {{wait}}.', { wait: waitMin(cooldownMs) })
      : t('Needs {{pct}}%+ growth.', { pct: numberOf(rules.minGrowthPct, 75) });

  const current = Array.isArray(live.current) ? live.current.map(textOf) : [];
  const all = texts(live.all);
  $('mut-slots').replaceChildren(
    ...current.map((own, i) => {
      const number = i + 1;
      const row = el('div', 'mut-slot');
      row.append(el('span', 'mut-no', String(number)));
      if (!own) {
        row.append(el('span', 'locked', t('Locked')));
        return row;
      }
      const choice = el('select');
      choice.id = `mut-${number}`;
      choice.setAttribute('aria-label', t('Slot {{number}}', { number }));
      for (const name of slotOptions(current, all, i)) {
        const option = el('option', null, name);
        option.value = name;
        option.selected = name === own;
        choice.append(option);
      }
      const button = el('button', 'btn btn-ghost', t('Change'));
      button.type = 'button';
      enable(button, false);
      choice.addEventListener('change', () => {
        enable(button, choice.value !== own && mutationCooldownMs <= 0);
      });
      button.addEventListener('click', () =>
        storageAction({ action: 'mutation', slot: number, name: choice.value }, button, t(MUTATION_DONE)),
      );
      row.append(choice, button);
      return row;
    }),
  );
  $('mut-rule').textContent =
    mutationCooldownMs > 0
      ? t('Next change in {{wait}}.', { wait: waitMin(mutationCooldownMs) })
      : t('Swap a mutation you already unlocked in game for another of your species. Once every {{minutes}} minutes.', {
          minutes: numberOf(rules.mutationCooldownMin, 60),
        });
}

async function storageAction(body, btn, done) {
  if (isBusy(STORAGE_ACTION)) return;
  let answer = null;
  let late = false;
  await whileBusy(STORAGE_ACTION, async () => {
    // Disabled until the next drawing of the storage.
    enable(btn, false);
    const text = btn.textContent;
    btn.textContent = t('Please wait');
    try {
      answer = await session.api('/dino', { method: 'POST', body, timeoutMs: 40000 });
    } catch (error) {
      // No answer; one that came after sign-out changes nothing at all.
      late = ended(error);
    }
    btn.textContent = text;
  });
  if (late) return;
  const result = isRecord(answer) ? answer.result : 'error';
  note($('dino-note'), storageText(result ?? 'error', done), result === 'ok');
  stickyUntil = Date.now() + 15000;
  await loadStorage();
  session.reload();
}

export const view = {
  name: 'storage',
  refreshMs: PERIOD_MS.storage,
  load: loadStorage,
  bind() {
    onClick($('storage-refresh'), loadStorage);
    onClick($('dino-store'), () => storageAction({ action: 'store' }, $('dino-store'), t(STORE_DONE)));
  },
  showCard(card) {
    $('sg-points').textContent = grouped(card.points?.balance);
    loadStorage();
  },
  redraw() {
    if (shownOverview) renderStorage(shownOverview);
  },
  reset() {
    shownOverview = null;
    stickyUntil = 0;
    $('dino-live').hidden = true;
  },
};
