// Helpers every part of the page uses: elements, lists, notes, stored settings, polling,
// newest-wins loads and busy controls.
import { partialListText } from './format.js';

export const $ = (id) => document.getElementById(id);

export function el(tag, cls, text) {
  const node = document.createElement(tag);
  if (cls) node.className = cls;
  if (text !== null && text !== undefined) node.textContent = text;
  return node;
}

export function onClick(target, handler) {
  target.addEventListener('click', handler);
}

// Key and value rows of a card.
export function keyRows(pairs) {
  const list = el('dl', 'rows');
  for (const [key, value] of pairs) list.append(el('dt', null, key), el('dd', null, value));
  return list;
}

// The most entries of one list that the page draws. Nobody reads further down, and thousands
// of entries would keep the page from answering for seconds at every refresh.
export const LIST_LIMIT = 200;

// Fills `box` with what `draw(entry, index)` makes of the first LIST_LIMIT entries of `list`,
// followed, when the list is longer, by a `tag` element saying how many of how many are shown.
export function drawList(box, list, draw, tag = 'li') {
  const nodes = list.slice(0, LIST_LIMIT).map(draw);
  if (list.length > LIST_LIMIT) nodes.push(el(tag, 'list-more muted', partialListText(LIST_LIMIT, list.length)));
  box.replaceChildren(...nodes);
}

// Whether the view `name` is the one on screen.
export const onScreen = (name) => !$(`view-${name}`).hidden;

// ---- Notes ----

// The message each note shows now, as a stamp that `note` hands back.
const shownNotes = new WeakMap();

export function note(node, text, ok = false) {
  node.textContent = text;
  node.classList.toggle('ok', ok);
  node.hidden = !text;
  const stamp = {};
  shownNotes.set(node, stamp);
  return stamp;
}

// Shows a message for `ms`, then hides it unless another message has taken its place.
export function noteFor(node, text, ok, ms) {
  const stamp = note(node, text, ok);
  setTimeout(() => {
    if (shownNotes.get(node) === stamp) note(node, '');
  }, ms);
}

// ---- Polling ----

// Runs `run` every `ms` until the returned function stops it. Every timer of the page is one.
export function every(ms, run) {
  const timer = setInterval(run, ms);
  return () => clearInterval(timer);
}

// Loads of one kind overlap (a timer, a button, a view switch). Each load asks for a ticket
// before its request; once its answer is in, the ticket tells whether the answer may be drawn:
// not when the answer to a newer request has been drawn already.
export function newestWins() {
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

// ---- Busy work ----

// Work that has started and not ended, counted by key. Every control that carries the key in
// `data-busy` stays disabled while its work runs, also when a redraw builds it anew or gives it
// a new state; `drawnEnabled` keeps what the last drawing chose.
const running = new Map();
const drawnEnabled = new WeakMap();

export const isBusy = (key) => running.has(key);
// The keys of all work under way.
export const busyKeys = () => [...running.keys()];

function settle(control) {
  control.disabled = running.has(control.dataset.busy) || drawnEnabled.get(control) === false;
}

// Gives a control the enabled state a drawing chose; it takes effect once the control's work ends.
export function enable(control, on) {
  drawnEnabled.set(control, on);
  settle(control);
}

function settleAll(key) {
  for (const control of document.querySelectorAll('[data-busy]')) {
    if (control.dataset.busy === key) settle(control);
  }
}

// Runs `work` as busy under `key` until it ends, however it ends.
export async function whileBusy(key, work) {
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

// ---- Stored settings ----

// Values written this session; they stand in for localStorage when it cannot be used.
const memory = new Map();

export function stored(key, fallback) {
  if (memory.has(key)) return memory.get(key) ?? fallback;
  try {
    return window.localStorage.getItem(key) ?? fallback;
  } catch {
    return fallback;
  }
}

// A null value removes the key.
export function store(key, value) {
  memory.set(key, value);
  try {
    if (value === null) window.localStorage.removeItem(key);
    else window.localStorage.setItem(key, value);
  } catch {
    // Kept in memory until the window closes.
  }
}
