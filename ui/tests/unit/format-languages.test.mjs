// The display functions in each language: the same instants, durations and numbers read in
// English as before and in Mongolian with its month names, units and digit grouping.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { useCatalogs } from '../../i18n.js';
import {
  dinoMeta,
  duration,
  eventLine,
  formatMnt,
  groupDigits,
  partialListText,
  restartLine,
  ubDate,
  ubDay,
  waitMin,
} from '../../format.js';

const catalog = (code) => JSON.parse(readFileSync(new URL(`../../locales/${code}.json`, import.meta.url), 'utf8'));
const CATALOGS = { en: catalog('en'), mn: catalog('mn') };

// 2027-01-05 03:04 UTC is 11:04 on the 5th of January in Ulaanbaatar.
const AT = Date.UTC(2027, 0, 5, 3, 4);
const H = 3600000;

const CASES = [
  ['ubDay', () => ubDay(AT), 'Jan 5, 2027', '2027 оны 1-р сарын 5'],
  ['ubDate', () => ubDate(AT), 'Jan 5 · 11:04', '1-р сарын 5 · 11:04'],
  ['ubDate, another month', () => ubDate(Date.UTC(2027, 8, 30, 20, 0)), 'Oct 1 · 04:00', '10-р сарын 1 · 04:00'],
  ['duration', () => duration(3 * 3600 + 3 * 60), '3h 3m', '3ц 3м'],
  ['duration, hours only', () => duration(7200), '2h', '2ц'],
  ['restartLine', () => restartLine(AT + 3 * H + 3 * 60000, AT), '14:07 (in 3h 3m)', '14:07 (3ц 3м-ийн дараа)'],
  [
    'eventLine, now',
    () => eventLine({ name: 'Pack hunt', startAt: AT - 1 }, AT),
    'Pack hunt · happening now',
    'Pack hunt · яг одоо болж байна',
  ],
  ['waitMin, one', () => waitMin(60000), '1 minute', '1 минут'],
  ['waitMin, many', () => waitMin(5 * 60000), '5 minutes', '5 минут'],
  ['groupDigits', () => groupDigits(12345678), '12,345,678', '12,345,678'],
  ['formatMnt', () => formatMnt(30000), '30,000₮', '30,000₮'],
  [
    'partialListText',
    () => partialListText(200, 5000),
    'Showing the first 200 of 5,000.',
    '5,000-аас эхний 200-ийг харуулж байна.',
  ],
  ['dinoMeta', () => dinoMeta({ growth: 0.8, female: true }), '80% growth · Female', '80% өсөлт · Эм'],
];

test('each format in English and in Mongolian', () => {
  for (const [name, make, english, mongolian] of CASES) {
    useCatalogs(CATALOGS, 'en');
    assert.equal(make(), english, `${name} in English`);
    useCatalogs(CATALOGS, 'mn');
    assert.equal(make(), mongolian, `${name} in Mongolian`);
  }
});

test('plural forms come from the language rules: one day left and five days left', async () => {
  const { t } = await import('../../i18n.js');
  const key = 'Active until {{date}} · {{count}} days left';
  useCatalogs(CATALOGS, 'en');
  assert.equal(t(key, { date: 'Feb 4, 2027', count: 1 }), 'Active until Feb 4, 2027 · 1 day left');
  assert.equal(t(key, { date: 'Feb 4, 2027', count: 5 }), 'Active until Feb 4, 2027 · 5 days left');
  useCatalogs(CATALOGS, 'mn');
  assert.equal(t(key, { date: 'x', count: 5 }), 'x хүртэл идэвхтэй · 5 хоног үлдсэн');
});
