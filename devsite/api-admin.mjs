// The admin panel: the players online and the quick actions. Administrators only.

import { resultReply, takeQueued } from './results.mjs';

const ANNOUNCE_LIMIT = 300;
const MESSAGE_LIMIT = 200;

function players({ state, session }) {
  if (!state.isAdmin(session)) return { status: 403, body: { result: 'forbidden' } };
  const piece = state.pieces.admin;
  return { body: piece.down ? {} : { players: structuredClone(piece.players ?? []) } };
}

function validText(text, limit) {
  return typeof text === 'string' && text.trim() !== '' && text.length <= limit;
}

// Carries out one action on the simulated server and names its outcome.
function perform(piece, input) {
  if (piece.down) return 'down';
  const list = piece.players ?? [];
  const target = list.find((p) => p.id === input.steamId);
  switch (input.action) {
    case 'announce':
      return validText(input.text, ANNOUNCE_LIMIT) ? 'ok' : 'invalid';
    case 'save':
    case 'wipecorpses':
      return 'ok';
    case 'dm':
      if (!validText(input.text, MESSAGE_LIMIT)) return 'invalid';
      return target ? 'ok' : 'offline';
    case 'unstuck':
    case 'bring':
      if (!target) return 'offline';
      return target.inGame ? 'ok' : 'no-dino';
    case 'slay':
      if (!target) return 'offline';
      if (!target.inGame) return 'no-dino';
      target.inGame = false;
      return 'ok';
    case 'kick':
      if (!target) return 'offline';
      piece.players = list.filter((p) => p !== target);
      return 'ok';
    default:
      return 'invalid';
  }
}

function act({ state, session, input }) {
  if (!state.isAdmin(session)) return resultReply({ result: 'forbidden' });
  const piece = state.pieces.admin;
  return resultReply(takeQueued(piece) ?? { result: perform(piece, input) });
}

export const routes = [
  { method: 'GET', path: '/admin', auth: true, handler: players, optional: ['players'] },
  { method: 'POST', path: '/admin', auth: true, handler: act, optional: ['result'] },
];
