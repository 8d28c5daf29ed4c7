// The page's catalogs: every language holds every text of the page with the same placeholders,
// and the English catalog holds each text the document marks or a module looks up.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, readdirSync } from 'node:fs';
import { LANGUAGES, defaultLanguage, languageOf, t, useCatalogs } from '../../i18n.js';

const ROOT = new URL('../../../', import.meta.url);
const read = (path) => readFileSync(new URL(path, ROOT), 'utf8');
const catalog = (code) => JSON.parse(read(`ui/locales/${code}.json`));
const placeholders = (text) => [...text.matchAll(/\{\{\s*(\w+)\s*\}\}/g)].map((m) => m[1]).sort();
const bolds = (text) => (text.match(/<b>/g) ?? []).length;

test('every language of the switch has a catalog, and no other catalog lies unused', () => {
  const files = readdirSync(new URL('ui/locales/', ROOT)).map((name) => name.replace(/\.json$/, ''));
  assert.deepEqual(files.sort(), LANGUAGES.map((l) => l.code).sort());
});

test('every catalog has every key of every other, each a non-empty text with the same placeholders', () => {
  const all = LANGUAGES.map(({ code }) => [code, catalog(code)]);
  for (const [code, texts] of all) {
    for (const [other, otherTexts] of all) {
      for (const key of Object.keys(otherTexts)) {
        assert.ok(key in texts, `${code} lacks ${JSON.stringify(key)} of ${other}`);
        assert.equal(typeof texts[key], 'string');
        assert.notEqual(texts[key].trim(), '', `${code}: ${key}`);
        assert.deepEqual(placeholders(texts[key]), placeholders(otherTexts[key]), `${code}: ${key}`);
        assert.equal(bolds(texts[key]), bolds(otherTexts[key]), `${code}: ${key}`);
      }
    }
  }
});

test('English reads each key as itself, but for the singular of a plural: the texts stay word for word', () => {
  for (const [key, text] of Object.entries(catalog('en'))) {
    if (!key.endsWith('_one')) assert.equal(text, key);
    else assert.ok(`${key.slice(0, -4)}` in catalog('en'), key);
  }
});

test('each text the document marks and each looked-up text is in the English catalog', () => {
  const en = catalog('en');
  const html = read('ui/index.html');
  const marked = [...html.matchAll(/<(\w+)([^>]*)\sdata-i18n(?:-bold)?(?=[\s>])[^>]*>([\s\S]*?)<\/\1>/g)].map((m) =>
    m[3].trim(),
  );
  const labels = [...html.matchAll(/\s(aria-label|placeholder|alt|title)="([^"]+)"(?=[^>]*\sdata-i18n-\1)/g)].map(
    (m) => m[2],
  );
  const modules = [
    ...readdirSync(new URL('ui/', ROOT)).filter((n) => n.endsWith('.js')),
    ...readdirSync(new URL('ui/views/', ROOT))
      .filter((n) => n.endsWith('.js'))
      .map((n) => `views/${n}`),
  ];
  const looked = modules.flatMap((module) =>
    [...read(`ui/${module}`).matchAll(/\bt\('((?:[^'\\]|\\.)*)'/g)].map((m) => m[1].replace(/\\'/g, "'")),
  );
  assert.ok(marked.length > 100 && labels.length > 3 && looked.length > 10);
  for (const key of [...marked, ...labels, ...looked]) assert.ok(key in en, `missing ${JSON.stringify(key)}`);
});

test('the first default and language tags', () => {
  const cases = [
    [['mn'], 'mn'],
    [['mn-MN', 'en'], 'mn'],
    [['MN_mn'], 'mn'],
    [['mn-Cyrl'], 'mn'],
    [['en-GB', 'mn'], 'en'],
    [['ru'], 'en'],
    [[], 'en'],
    [undefined, 'en'],
  ];
  for (const [preferred, want] of cases) assert.equal(defaultLanguage(preferred), want, String(preferred));
  assert.equal(languageOf('xx'), null);
});

test('lookup: placeholders, plural forms, fallback to English and to the key', () => {
  useCatalogs(
    {
      en: { 'In {{n}} days': 'In {{n}} days', 'In {{n}} days_one': 'In {{n}} day', 'Only English': 'Only English' },
      mn: { 'In {{n}} days': '{{n}} хоногийн дараа', Empty: '' },
    },
    'en',
  );
  assert.equal(t('In {{n}} days', { n: 1, count: 1 }), 'In 1 day');
  assert.equal(t('In {{n}} days', { n: 2, count: 2 }), 'In 2 days');
  assert.equal(t('Not in any {{x}}', {}), 'Not in any {{x}}');
  useCatalogs({ en: catalog('en'), mn: catalog('mn') }, 'mn');
  assert.equal(t('Sign in with Steam'), 'Steam-ээр нэвтрэх');
  useCatalogs({ en: { 'Only English': 'Only English' }, mn: { Empty: '' } }, 'mn');
  assert.equal(t('Only English'), 'Only English');
  assert.equal(t('Empty'), 'Empty');
  useCatalogs({}, 'xx');
  assert.equal(t('+{{points}} Points', { points: 5 }), '+5 Points');
});
