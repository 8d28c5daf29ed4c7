// Readers for website answers, one per kind of field: a field that is missing or of another
// kind reads as absent, so no value from the website reaches the page's drawing as it came.
import { groupDigits } from './format.js';

export const isRecord = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);

// Lists: the entries that are records, or the entries that are texts.
export const records = (v) => (Array.isArray(v) ? v.filter(isRecord) : []);
export const texts = (v) => (Array.isArray(v) ? v.filter((entry) => typeof entry === 'string') : []);

// Text: absent is ''.
export const textOf = (v) => (typeof v === 'string' ? v : '');

// The largest size a count, an amount of points or money, or a duration may have. Anything
// beyond is no real value and would not fit where numbers are drawn.
export const NUMBER_LIMIT = 1e12;

// Number: a finite number within NUMBER_LIMIT, or `fallback`.
export const numberOf = (v, fallback = 0) => (Number.isFinite(v) && Math.abs(v) <= NUMBER_LIMIT ? v : fallback);

// An identifier, sent back to the website as it came: a text or a number; absent is null.
export const idOf = (v) => (typeof v === 'string' && v ? v : numberOf(v, null));

// Instant: milliseconds since 1970 UTC, given as a number or as a date text; absent is null.
export function instantOf(v) {
  const ms = typeof v === 'string' ? Date.parse(v) : v;
  return Number.isFinite(ms) && !Number.isNaN(new Date(ms).getTime()) ? ms : null;
}

// A number drawn with digit grouping; "–" when it is absent.
export const NO_NUMBER = '–';
export const grouped = (v) => {
  const n = numberOf(v, null);
  return n === null ? NO_NUMBER : groupDigits(n);
};

// Class names built from website codes must be single plain words.
export const classWord = (v) => (typeof v === 'string' && /^[a-z0-9-]+$/i.test(v) ? v : '');
