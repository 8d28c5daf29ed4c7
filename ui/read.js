// Readers for website answers whose fields may be missing or of another type.
import { groupDigits } from './format.js';

export const isRecord = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);
export const records = (v) => (Array.isArray(v) ? v.filter(isRecord) : []);
export const textOf = (v) => (typeof v === 'string' ? v : '');
export const numberOf = (v, fallback = 0) => (Number.isFinite(v) ? v : fallback);
export const grouped = (n) => groupDigits(numberOf(n));
// Class names built from website codes must be single plain words.
export const classWord = (v) => (typeof v === 'string' && /^[a-z0-9-]+$/i.test(v) ? v : '');
