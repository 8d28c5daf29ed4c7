// Proximity voice rules: loudness by distance, who hears whom, which
// subscriptions to take or drop, and how briefly missing neighbours are held; and how loud a
// stretch of sound is. Pure functions; distances are in world units (centimetres).

export const VOICE = Object.freeze({ fullUntil: 1000, silentFrom: 6000 });

export const HOLD = Object.freeze({ keepMs: 3000, dropMs: 10000 });

// Gain of a neighbour held past keepMs: still subscribed, but not heard.
const SILENT_GAIN = 0.0001;

// Full volume up to fullUntil, silent from silentFrom, quadratic fall-off between.
export function gainForDistance(units, radii = VOICE) {
  if (typeof units !== 'number' || Number.isNaN(units) || units < 0) return 0;
  if (units <= radii.fullUntil) return 1;
  if (units >= radii.silentFrom) return 0;
  const t = (radii.silentFrom - units) / (radii.silentFrom - radii.fullUntil);
  return t * t;
}

// The players `me` hears, loudest first, gains kept to three decimals.
export function nearList(me, others, radii = VOICE) {
  if (!me?.location) return [];
  const here = me.location;
  const near = [];
  for (const other of others) {
    if (!other?.location || other.id === me.id) continue;
    const there = other.location;
    const distance = Math.hypot(there.x - here.x, there.y - here.y, there.z - here.z);
    const gain = Math.round(gainForDistance(distance, radii) * 1000) / 1000;
    if (gain > 0) near.push({ id: other.id, gain });
  }
  // Array sort is stable, so equal gains keep the order of `others`.
  return near.sort((a, b) => b.gain - a.gain);
}

// What to subscribe to and drop so that exactly the ids of `near` are subscribed.
export function plan(current, near) {
  const gains = new Map();
  for (const { id, gain } of near) gains.set(id, gain);
  const subscribed = new Set(current);
  return {
    subscribe: [...gains.keys()].filter((id) => !subscribed.has(id)),
    unsubscribe: [...subscribed].filter((id) => !gains.has(id)),
    gains,
  };
}

// Records `near` in `held` (a Map id -> { gain, seen }, changed in place) and returns the
// list to apply: a missing neighbour keeps its gain for keepMs, is silent until dropMs,
// then leaves the table.
export function holdNear(held, near, now, hold = HOLD) {
  for (const { id, gain } of near) held.set(id, { gain, seen: now });
  const result = [];
  for (const [id, entry] of held) {
    const age = now - entry.seen;
    if (age >= hold.dropMs) held.delete(id);
    else result.push({ id, gain: age < hold.keepMs ? entry.gain : SILENT_GAIN });
  }
  return result;
}

// The microphone's processing, the same for voice and for the microphone test, so the test
// sounds as the others will hear it.
export const MIC_PROCESSING = Object.freeze({ echoCancellation: true, noiseSuppression: true, autoGainControl: true });

// Root mean square of the samples: the level of a voice.
export function rms(samples) {
  let sum = 0;
  for (let i = 0; i < samples.length; i++) sum += samples[i] * samples[i];
  return samples.length ? Math.sqrt(sum / samples.length) : 0;
}

// Where a level stands on a level meter, 0 to 1: decibels from -60 dB (0, also for silence)
// to full scale (1), as ears hear loudness.
const METER_FLOOR_DB = -60;
export function meterPosition(level) {
  if (!(level > 0)) return 0;
  const db = 20 * Math.log10(level);
  return Math.min(1, Math.max(0, 1 - db / METER_FLOOR_DB));
}
