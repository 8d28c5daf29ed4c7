// The player card and the daily reward.

import { absoluteUrl } from './http-util.mjs';
import { resultReply, takeQueued } from './results.mjs';

const HISTORY_LENGTH = 10;

export function addHistory(me, reason, delta) {
  const history = me.points.history ?? [];
  history.unshift({ reason, at: new Date().toISOString(), delta });
  me.points.history = history.slice(0, HISTORY_LENGTH);
}

function card({ state, session, origin }) {
  const body = structuredClone(state.pieces.me);
  body.user = { ...body.user, admin: state.isAdmin(session) };
  if (body.user.avatarUrl) body.user.avatarUrl = absoluteUrl(origin, body.user.avatarUrl);
  return { body };
}

// First claim of the day grants the daily points, later ones answer "claimed".
function daily({ state }) {
  const me = state.pieces.me;
  const answer = takeQueued(state.pieces.daily) ?? { result: me.points.claimedToday ? 'claimed' : 'ok' };
  if (answer.result === 'ok') {
    answer.points ??= me.points.daily;
    me.points.balance += answer.points;
    me.points.claimedToday = true;
    addHistory(me, 'daily', answer.points);
  }
  return resultReply(answer);
}

export const routes = [
  {
    method: 'GET',
    path: '/me',
    auth: true,
    handler: card,
    optional: ['player', 'points.history', 'user.avatarUrl', 'vip', 'shop', 'packages'],
  },
  { method: 'POST', path: '/daily', auth: true, handler: daily, optional: ['points', 'needMin'] },
];
