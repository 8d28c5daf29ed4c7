// Dinosaur storage: the overview, and the store, restore and mutation actions.

import { resultReply, takeQueued } from './results.mjs';

const OVERVIEW_FIELDS = ['available', 'stored', 'slots', 'dino', 'cooldownMs', 'mutationCooldownMs', 'rules'];

// When a dinosaur being restored comes back into the game. Kept beside the stored
// entries so the overview carries only the fields the launcher reads.
const restoreDone = new WeakMap();

// The player card shows the dinosaur in play too; actions that change it update both.
function setLive(state, live) {
  state.pieces.dino.dino = live;
  const player = state.pieces.me.player;
  if (player) player.dino = live ? { species: live.species, growth: live.growth } : null;
}

// Restores whose time has come: the entry leaves storage and becomes the live dinosaur.
function settleRestores(state) {
  const piece = state.pieces.dino;
  if (!Array.isArray(piece.stored)) return;
  for (const entry of [...piece.stored]) {
    const doneAt = restoreDone.get(entry);
    if (doneAt === undefined || doneAt > Date.now()) continue;
    piece.stored.splice(piece.stored.indexOf(entry), 1);
    setLive(state, {
      species: entry.species,
      growth: entry.growth,
      current: [...entry.mutations, ''],
      all: piece.dino?.all ?? entry.mutations,
    });
  }
}

function overview({ state }) {
  const piece = state.pieces.dino;
  settleRestores(state);
  const body = {};
  for (const field of OVERVIEW_FIELDS) if (field in piece) body[field] = structuredClone(piece[field]);
  return { body };
}

function store(state) {
  const piece = state.pieces.dino;
  const live = piece.dino;
  if (!live) return 'no-dino';
  if ((piece.stored ?? []).length >= piece.slots) return 'full';
  if (piece.cooldownMs > 0) return 'cooldown';
  if (live.growth * 100 < (piece.rules?.minGrowthPct ?? 75)) return 'growth';
  piece.stored = [
    ...(piece.stored ?? []),
    {
      species: live.species,
      growth: live.growth,
      female: true,
      prime: false,
      mutations: (live.current ?? []).filter(Boolean),
      stored_at: new Date().toISOString(),
      status: 'stored',
    },
  ];
  setLive(state, null);
  return 'ok';
}

function restore(piece, which) {
  const stored = piece.stored ?? [];
  if (stored.length === 0) return 'empty';
  const index = /^[1-9][0-9]*$/.test(String(which)) ? Number(which) - 1 : -1;
  const entry = stored[index];
  if (!entry) return 'not-found';
  if (entry.status !== 'stored') return 'busy';
  if (piece.dino) return 'has-dino';
  if (piece.cooldownMs > 0) return 'cooldown';
  entry.status = 'restoring';
  restoreDone.set(entry, Date.now() + (piece.restoreMs ?? 0));
  return 'ok';
}

function mutation(piece, slot, name) {
  const live = piece.dino;
  if (!live) return 'no-dino';
  const current = live.current ?? [];
  if (!Number.isInteger(slot) || slot < 1 || slot > current.length) return 'invalid';
  if (piece.mutationCooldownMs > 0) return 'cooldown';
  if (!current[slot - 1]) return 'locked';
  if (!(live.all ?? []).includes(name)) return 'not-allowed';
  if (current[slot - 1] === name) return 'same';
  if (current.includes(name)) return 'duplicate';
  current[slot - 1] = name;
  return 'ok';
}

async function act({ state, input, sleep }) {
  const piece = state.pieces.dino;
  if (piece.delayMs > 0) await sleep(piece.delayMs);
  settleRestores(state);
  const queued = takeQueued(piece);
  if (queued) return resultReply(queued);
  if (piece.available === false) return resultReply({ result: 'unavailable' });
  const actions = {
    store: () => store(state),
    restore: () => restore(piece, input.which),
    mutation: () => mutation(piece, input.slot, input.name),
  };
  const result = Object.hasOwn(actions, input.action) ? actions[input.action]() : 'invalid';
  return resultReply({ result });
}

export const routes = [
  { method: 'GET', path: '/dino', auth: true, handler: overview, optional: ['available', 'rules', 'stored[].female'] },
  { method: 'POST', path: '/dino', auth: true, handler: act, optional: ['result'] },
];
