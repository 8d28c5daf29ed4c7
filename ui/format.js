// Display functions and text tables shared by the launcher's views.
// Every function reads only its arguments and the page's language (i18n.js). Times are shown
// in Ulaanbaatar time (UTC+8 all year) whatever the computer's time zone. The tables hold the
// English texts, which are the catalogs' keys; a function looks its text up as it returns it.
import { language, t } from './i18n.js';

export const UB_OFFSET_MS = 8 * 3600 * 1000;

export const MONTHS = Object.freeze([
  'Jan',
  'Feb',
  'Mar',
  'Apr',
  'May',
  'Jun',
  'Jul',
  'Aug',
  'Sep',
  'Oct',
  'Nov',
  'Dec',
]);

const SEP = ' · ';
const NO_TIME = '–';
const MINUTE_MS = 60000;
export const DAY_MS = 86400000;

// Lookup tables without a prototype, so a website code such as "constructor"
// never finds an inherited member.
export const table = (entries) => Object.freeze(Object.assign(Object.create(null), entries));

const lookup = (tbl, code) => (typeof code === 'string' && code in tbl ? tbl[code] : undefined);

// A value that is not a finite number counts as 0.
const numberOr0 = (v) => (Number.isFinite(v) ? v : 0);

const pad2 = (n) => String(n).padStart(2, '0');

// The number format of each language, made once. English is en-US. Dates are written by the
// catalogs (month names and the order of the parts): the web views' CLDR data lacks some
// languages' dates (Chromium's has no Mongolian ones).
const formats = new Map();
function formatOf(kind, make) {
  const key = `${kind}:${language()}`;
  if (!formats.has(key)) formats.set(key, make(language() === 'en' ? 'en-US' : language()));
  return formats.get(key);
}
const grouping = () => formatOf('number', (locale) => new Intl.NumberFormat(locale, { maximumFractionDigits: 3 }));

// A number grouped, any other value (a placeholder such as "–") as it is.
const groupedOr = (v) => (Number.isFinite(v) ? groupDigits(v) : String(v));

// The calendar fields of an instant in Ulaanbaatar, or null for a value that is no valid instant.
function ubFields(ms) {
  if (!Number.isFinite(ms)) return null;
  const d = new Date(ms + UB_OFFSET_MS);
  if (Number.isNaN(d.getTime())) return null;
  return {
    year: d.getUTCFullYear(),
    month: MONTHS[d.getUTCMonth()],
    day: d.getUTCDate(),
    clock: `${pad2(d.getUTCHours())}:${pad2(d.getUTCMinutes())}`,
  };
}

// ---- Times and numbers ----

export function duration(secs) {
  const s = Math.max(0, Math.floor(numberOr0(secs)));
  const h = Math.floor(s / 3600);
  const m = Math.floor((s % 3600) / 60);
  if (h && m) return t('{{h}}h {{m}}m', { h, m });
  if (h) return t('{{h}}h', { h });
  return t('{{m}}m', { m });
}

export function ubClock(ms) {
  const f = ubFields(ms);
  return f ? f.clock : NO_TIME;
}

export function ubDay(ms) {
  const f = ubFields(ms);
  return f ? t('{{month}} {{day}}, {{year}}', { month: t(f.month), day: f.day, year: f.year }) : NO_TIME;
}

export function ubDate(ms) {
  const f = ubFields(ms);
  return f ? `${t('{{month}} {{day}}', { month: t(f.month), day: f.day })}${SEP}${f.clock}` : NO_TIME;
}

export function restartLine(nextMs, nowMs) {
  if (!Number.isFinite(nextMs) || nextMs === 0 || !(nextMs > nowMs)) return null;
  return t('{{clock}} (in {{duration}})', { clock: ubClock(nextMs), duration: duration((nextMs - nowMs) / 1000) });
}

export function growthPct(g) {
  const pct = Math.min(1, Math.max(0, numberOr0(g))) * 100;
  // Trim binary noise first so that 0.285 (28.499999…) rounds up as its decimal reading does.
  return `${Math.round(Number(pct.toPrecision(12)))}%`;
}

// A number with the digit grouping of the page's language (12,345 in English).
export function groupDigits(n) {
  return grouping().format(n);
}

// The line under a list of which only the first `shown` of `total` entries are drawn.
export function partialListText(shown, total) {
  return t('Showing the first {{shown}} of {{total}}.', { shown: groupDigits(shown), total: groupDigits(total) });
}

export function formatMnt(n) {
  return `${groupDigits(n)}₮`;
}

// A points figure, grouped: "15,000 pts"; "– pts" when there is none.
export function pointsText(n) {
  return t('{{points}} pts', { points: Number.isFinite(n) ? groupDigits(n) : NO_TIME });
}

// How often a shop item can be bought: whole days from 48 hours on ("Once every 30 days."),
// hours below that or when the hours make no whole days ("Once every 24h.", "Once every 50h.").
export function cooldownText(hours) {
  if (!Number.isFinite(hours)) return t('Once every {{hours}}h.', { hours: NO_TIME });
  if (hours >= 48 && hours % 24 === 0) return t('Once every {{days}} days.', { days: groupDigits(hours / 24) });
  return t('Once every {{hours}}h.', { hours: groupDigits(hours) });
}

export function signedDelta(n) {
  return n > 0 ? `+${groupDigits(n)}` : groupDigits(n);
}

export function eventLine(ev, now) {
  const left = ev.startAt - now;
  if (left > 0)
    return `${ev.name}${SEP}${t('{{clock}} (in {{duration}})', { clock: ubClock(ev.startAt), duration: duration(left / 1000) })}`;
  return `${ev.name}${SEP}${t('happening now')}`;
}

// ---- Notifications ----

const mins = (ms) => Math.max(1, Math.round(ms / MINUTE_MS));

function restartCandidate(server, now) {
  const next = server?.nextRestart;
  if (!next) return null;
  const left = next - now;
  if (left > 120000 && left <= 600000) {
    return {
      key: `r10:${next}`,
      title: t('Server restarts in {{minutes}} minutes', { minutes: mins(left) }),
      body: t('Find a safe spot for your dinosaur and log out.'),
    };
  }
  if (left > 0 && left <= 120000) {
    return { key: `r1:${next}`, title: t('Server restarts in 1 minute'), body: t('It will be back in a few minutes.') };
  }
  return null;
}

function backOnlineCandidate(server, prevUp, now) {
  if (prevUp !== false || server?.up !== true) return null;
  return { key: `up:${Math.floor(now / 600000)}`, title: t('Server is back online'), body: t('You can join now.') };
}

function eventCandidate(ev, now) {
  const left = ev.startAt - now;
  if (left > 60000 && left <= 900000) {
    return {
      key: `e15:${ev.id}`,
      title: t('Soon: {{name}}', { name: ev.name }),
      body: t('Starts in {{minutes}} minutes.', { minutes: mins(left) }),
    };
  }
  if (left > -600000 && left <= 60000) {
    return {
      key: `es:${ev.id}`,
      title: t('Started: {{name}}', { name: ev.name }),
      body: ev.text || t('Join the server.'),
    };
  }
  return null;
}

function updateCandidate(update, now) {
  if (!update) return null;
  const age = now - update.at;
  if (!(age >= 0 && age < DAY_MS)) return null;
  return { key: `u:${update.id}`, title: t('New update'), body: update.title };
}

// The notifications due now and not yet in `sent` (a map from key to the instant it was shown).
export function dueNotifications({ server, events, update, prevUp, sent, now }) {
  const candidates = [
    restartCandidate(server, now),
    backOnlineCandidate(server, prevUp, now),
    ...(events ?? []).map((ev) => eventCandidate(ev, now)),
    updateCandidate(update, now),
  ];
  const shown = sent ?? {};
  return candidates.filter((c) => c && !Object.hasOwn(shown, c.key));
}

// Keeps only the entries shown less than two days before `now`.
export function pruneSent(sent, now) {
  const kept = {};
  for (const [key, at] of Object.entries(sent ?? {})) {
    if (now - at < 2 * DAY_MS) kept[key] = at;
  }
  return kept;
}

// ---- Explored map geometry ----

// Fits the visited cells (and three cells around the player) into a box of width × height pixels.
export function exploredView({ cells = [], cell, me, width, height, margin = 24 }) {
  // Bounds in one pass: a record of many thousand cells is too large to spread into Math.min.
  let minX = Infinity;
  let maxX = -Infinity;
  let minY = Infinity;
  let maxY = -Infinity;
  const include = (x0, x1, y0, y1) => {
    minX = Math.min(minX, x0);
    maxX = Math.max(maxX, x1);
    minY = Math.min(minY, y0);
    maxY = Math.max(maxY, y1);
  };
  for (const [cx, cy] of cells) include(cx * cell, (cx + 1) * cell, cy * cell, (cy + 1) * cell);
  if (Number.isFinite(me?.x) && Number.isFinite(me?.y)) {
    include(me.x - 3 * cell, me.x + 3 * cell, me.y - 3 * cell, me.y + 3 * cell);
  }
  if (minX === Infinity) return null;

  const scale = Math.min(
    (width - 2 * margin) / Math.max(maxX - minX, cell),
    (height - 2 * margin) / Math.max(maxY - minY, cell),
  );
  const ox = (width - (maxX - minX) * scale) / 2 - minX * scale;
  const oy = (height - (maxY - minY) * scale) / 2 - minY * scale;
  return { scale, toPx: (x, y) => ({ x: ox + x * scale, y: oy + y * scale }) };
}

// Logarithmic, so the busiest paths do not drown out the rest of the island.
export function cellShade(hits, max) {
  return max > 0 ? Math.log1p(hits) / Math.log1p(max) : 0;
}

// ---- Storage texts and choices ----

export function dinoMeta(d) {
  const growth = t('{{growth}} growth', { growth: growthPct(d.growth) });
  if (typeof d.female !== 'boolean') return growth;
  return `${growth}${SEP}${t(d.female ? 'Female' : 'Male')}`;
}

export function waitMin(ms) {
  const m = Math.max(1, Math.ceil(numberOr0(ms) / MINUTE_MS));
  return t('{{count}} minutes', { count: m });
}

// The choices for one mutation slot: its own mutation first, then every mutation of
// the species that no other slot holds.
export function slotOptions(current, all, slot) {
  const own = current[slot];
  const taken = new Set(current.filter((_, i) => i !== slot));
  return [own, ...all.filter((name) => name !== own && !taken.has(name))].filter(Boolean);
}

export const STORAGE_TEXT = table({
  cooldown: 'Used recently. Try again later.',
  full: 'All storage slots are used. Load a dinosaur first, or get more slots with Gold (2) or Diamond (3).',
  restart: 'Not available in the last 10 minutes before a restart.',
  prey: 'Not while you are the bounty prey.',
  'no-dino': 'You need to be in game with a dinosaur.',
  growth: 'Your dinosaur needs at least 75% growth to be stored.',
  health: 'Health must be at least 90%. Heal up and try again.',
  stamina: 'Catch your breath first (stamina 80%+).',
  empty: 'No stored dinosaur found.',
  'not-found': 'No stored dinosaur found.',
  'has-dino': 'You already have a dinosaur in game. Load from the spawn screen, or type !restore in game.',
  offline: 'You need to be on the server.',
  busy: 'Your previous request is still running.',
  locked: 'This slot is not unlocked yet. Pick a mutation in game first.',
  'not-allowed': 'That mutation is not available for your species.',
  duplicate: 'That mutation is already in another slot.',
  same: 'That mutation is already in this slot.',
  unavailable: 'Storage is temporarily unavailable.',
  down: 'Storage is temporarily unavailable.',
});

export function storageText(code, done) {
  if (code === 'ok') return done;
  return t(lookup(STORAGE_TEXT, code) ?? 'Something went wrong. Your stored dinosaur is safe. Try again.');
}

// ---- Text tables ----

export const REASONS = table({
  playtime: 'Playtime',
  daily: 'Daily reward',
  admin: 'Admin',
  purchase: 'Purchase',
  spend: 'Spent',
  event: 'Event',
});

// Why an install failed, by the kind the host puts before the first colon of its failure text.
export const INSTALL_FAILURES = table({
  unreachable: 'the website could not be reached',
  download: 'the download broke off',
  signature: 'the package failed its signature check and was deleted',
  disk: 'there is not enough disk space',
  installer: 'the installer could not start',
});

// The first sentence of the note after a failed install; the host's own text is never shown.
export function installFailureText(version, failure) {
  const kind = /^([a-z]+): /.exec(typeof failure === 'string' ? failure : '')?.[1];
  const why = lookup(INSTALL_FAILURES, kind);
  return why
    ? t('Could not install version {{version}}: {{why}}.', { version, why: t(why) })
    : t('Could not install version {{version}}.', { version });
}

export const LOGIN_ERRORS = table({
  timeout: 'Sign-in timed out. Please try again.',
  listen: 'Could not start the sign-in. Restart the launcher.',
  exchange: 'Sign-in was not confirmed. Please try again.',
});

export function dailyMessage(r, dailyPoints) {
  switch (r?.result) {
    case 'ok':
      return {
        ok: true,
        text: t('Daily reward claimed: +{{points}} points.', { points: groupedOr(r.points ?? dailyPoints) }),
      };
    case 'claimed':
      return { ok: false, text: t('You already claimed today. Come back tomorrow.') };
    case 'play':
      return {
        ok: false,
        text: r.needMin
          ? t('Play {{minutes}} more minutes on the server to claim.', { minutes: r.needMin })
          : t('Play on the server to claim the daily reward.'),
      };
    case 'down':
      return { ok: false, text: t('Could not reach the server. Try again in a few minutes.') };
    default:
      return { ok: false, text: t('Something went wrong. Please try again.') };
  }
}

const MAP_STATUS_TEXT = table({
  ok: 'Your position, refreshed every few seconds. Other players are never shown.',
  offline: 'Your position appears here while you play on the server.',
  uncalibrated: 'The map is not calibrated yet.',
  outside: 'Your position is outside the map picture.',
  down: 'Could not reach the server.',
});

export function mapStatusText(me, signedIn) {
  if (!signedIn) return t('Sign in with Steam to see your own position. Other players are never shown.');
  if (me?.status === 'last') {
    const where = me.at ? t('Where you logged out ({{date}}).', { date: ubDate(me.at) }) : t('Where you logged out.');
    return `${where} ${t('Your live position shows while you play.')}`;
  }
  return t(lookup(MAP_STATUS_TEXT, me?.status) ?? 'The map picture has not been added yet.');
}

// ---- Voice ----

export const VOICE_UNAVAILABLE = 'Voice chat is not available on this system.';

// The system refused the microphone: where to allow it (on Windows the privacy setting for
// desktop apps; `userAgent` tells which system), then to join or to test again.
const MIC_BLOCKED_TEXT = {
  join: {
    windows: 'Windows blocked the microphone. Allow it in Settings > Privacy & security > Microphone, then join again.',
    other: "The system blocked the microphone. Allow it in your system's privacy settings, then join again.",
  },
  test: {
    windows: 'Windows blocked the microphone. Allow it in Settings > Privacy & security > Microphone, then test again.',
    other: "The system blocked the microphone. Allow it in your system's privacy settings, then test again.",
  },
};

const micBlockedText = (then, userAgent) =>
  t(MIC_BLOCKED_TEXT[then][/\bWindows\b/.test(userAgent) ? 'windows' : 'other']);

// Why a join failed, from what it failed with: the website answering 503 (voice is not open
// yet), the system refusing the microphone, or anything else.
export function voiceJoinFailureText(error, userAgent) {
  if (String(error?.message ?? error).includes('503')) return t('Voice opens soon');
  if (error?.name === 'NotAllowedError') return micBlockedText('join', userAgent);
  return t('Could not connect (check your microphone)');
}

// Why the microphone test could not open the microphone: refused by the system, or anything
// else (none connected, in use by another program).
export function micTestFailureText(error, userAgent) {
  if (error?.name === 'NotAllowedError') return micBlockedText('test', userAgent);
  return t('Could not open the microphone. Check that it is connected and not in use.');
}
