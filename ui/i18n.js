// The page's texts in the player's language. Each language is one catalog in i18next JSON
// (locales/{code}.json) whose keys are the English texts themselves; English comes with this
// module, and a text missing from another catalog reads as English. Placeholders are written
// {{name}}; a text given a number `count` is first looked up as `{key}_{plural category}`.
//
// The document's own texts are marked: `data-i18n` on an element whose whole text is one key,
// `data-i18n-bold` on one whose key holds <b>…</b> spans, and `data-i18n-{attribute}` for
// aria-label, placeholder, alt and title. The document's English is the key of each.

import ENGLISH from './locales/en.json' with { type: 'json' };

// The languages the switch offers, in its order: code and the switch's label.
export const LANGUAGES = Object.freeze([
  { code: 'en', label: 'EN' },
  { code: 'mn', label: 'МН' },
]);

export const LANG_KEY = 'zorv.lang';
const FALLBACK = 'en';
const ATTRIBUTES = ['aria-label', 'placeholder', 'alt', 'title'];

const catalogs = new Map([[FALLBACK, ENGLISH]]);
let current = FALLBACK;

const known = (code) => LANGUAGES.some((language) => language.code === code);

// The language code of a browser language tag ("mn-MN" → "mn"), when the page has it.
export function languageOf(tag) {
  const code = String(tag ?? '')
    .toLowerCase()
    .split(/[-_]/)[0];
  return known(code) ? code : null;
}

// The first default: the system's first preferred language when the page has it, else English.
export function defaultLanguage(preferred) {
  return languageOf(preferred?.[0]) ?? FALLBACK;
}

export const language = () => current;

function lookup(code, key) {
  const text = catalogs.get(code)?.[key];
  return typeof text === 'string' && text !== '' ? text : undefined;
}

function pluralCategory(count) {
  try {
    return new Intl.PluralRules(current).select(count);
  } catch {
    return 'other';
  }
}

// The text of `key` in the current language with `params` put in its placeholders.
export function t(key, params = {}) {
  const plural = typeof params.count === 'number' ? `${key}_${pluralCategory(params.count)}` : null;
  const text =
    (plural && lookup(current, plural)) ??
    lookup(current, key) ??
    (plural && lookup(FALLBACK, plural)) ??
    lookup(FALLBACK, key) ??
    key;
  return text.replace(/\{\{\s*(\w+)\s*\}\}/g, (whole, name) => (name in params ? String(params[name]) : whole));
}

// Replaces the catalogs the page knows; the tests and loadTexts use it.
export function useCatalogs(entries, code) {
  catalogs.clear();
  for (const [name, catalog] of Object.entries(entries)) catalogs.set(name, catalog);
  current = known(code) ? code : FALLBACK;
}

// A catalog comes in as a JSON module of the page's own origin, as the scripts do.
async function importCatalog(code) {
  try {
    const module = await import(new URL(`./locales/${code}.json`, import.meta.url), { with: { type: 'json' } });
    return module.default && typeof module.default === 'object' ? module.default : {};
  } catch {
    // Without its catalog a language reads as English.
    return {};
  }
}

// Loads every other catalog, so that switching later needs no request, and takes `code`.
export async function loadTexts(code) {
  const others = LANGUAGES.filter((l) => l.code !== FALLBACK);
  const loaded = await Promise.all(others.map(async ({ code: name }) => [name, await importCatalog(name)]));
  useCatalogs({ [FALLBACK]: ENGLISH, ...Object.fromEntries(loaded) }, code);
  document.documentElement.lang = current;
}

export function setLanguage(code) {
  current = known(code) ? code : FALLBACK;
  document.documentElement.lang = current;
}

// ---- The document's fixed texts ----

// Every text `key` reads as in some catalog: a marked element still showing one of these shows
// its fixed text; any other text was drawn by a view, which redraws it itself.
function readings(key) {
  return new Set([key, ...[...catalogs.keys()].map((code) => lookup(code, key))]);
}

// Fills `node` with `text`, whose <b>…</b> spans become bold elements; nothing else is markup.
function fillBold(node, text) {
  const parts = text.split(/<b>(.*?)<\/b>/g);
  node.replaceChildren(
    ...parts.map((part, i) => (i % 2 ? Object.assign(document.createElement('b'), { textContent: part }) : part)),
  );
}

const boldSource = (node) =>
  [...node.childNodes]
    .map((child) => (child.nodeName === 'B' ? `<b>${child.textContent}</b>` : child.textContent))
    .join('');

// Writes each marked text of the document in the current language. The first call records each
// element's English as its key.
export function translateDocument(root = document) {
  for (const node of root.querySelectorAll('[data-i18n]')) {
    if (!node.dataset.i18n) node.dataset.i18n = node.textContent.trim();
    const key = node.dataset.i18n;
    if (readings(key).has(node.textContent.trim())) node.textContent = t(key);
  }
  for (const node of root.querySelectorAll('[data-i18n-bold]')) {
    if (!node.dataset.i18nBold) node.dataset.i18nBold = boldSource(node).trim();
    const key = node.dataset.i18nBold;
    if (readings(key).has(boldSource(node).trim())) fillBold(node, t(key));
  }
  for (const name of ATTRIBUTES) {
    const mark = `data-i18n-${name}`;
    for (const node of root.querySelectorAll(`[${mark}]`)) {
      if (!node.getAttribute(mark)) node.setAttribute(mark, node.getAttribute(name) ?? '');
      node.setAttribute(name, t(node.getAttribute(mark)));
    }
  }
}
