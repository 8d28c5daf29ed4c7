// Daily view and the player card: the card is the one source of the signed-in player's data,
// drawn here, on the home view and in the top bar; every other view gets it from the session.
import { dailyMessage, duration, growthPct, REASONS, signedDelta, ubDate } from '../format.js';
import { $, drawList, el, enable, newestWins, note, onClick, whileBusy } from '../page.js';
import { classWord, grouped, instantOf, isRecord, NO_NUMBER, numberOf, records, textOf } from '../read.js';
import { api, ended, showSignedIn, showSignedOut, token } from '../site.js';

// The last card drawn, or null while signed out.
export let me = null;

const cardLoad = newestWins();

export async function loadMe() {
  if (!token()) {
    showSignedOut();
    return;
  }
  const drawable = cardLoad();
  let card;
  try {
    card = await api('/me', { auth: true });
  } catch {
    return;
  }
  if (!isRecord(card) || !drawable()) return;
  me = card;
  renderMe(card);
  showSignedIn(card);
}

function renderMe(card) {
  const user = isRecord(card.user) ? card.user : {};
  const points = isRecord(card.points) ? card.points : {};
  const vip = isRecord(card.vip) ? card.vip : null;
  const player = isRecord(card.player) ? card.player : null;
  const dino = isRecord(player?.dino) ? player.dino : null;
  const admin = user.admin === true;
  const name = textOf(user.name);

  $('login').hidden = true;
  $('who').hidden = false;
  $('logout').hidden = false;
  for (const node of document.querySelectorAll('[data-auth]')) node.hidden = false;
  for (const node of document.querySelectorAll('[data-signin]')) node.hidden = true;

  $('user-name').textContent = name;
  if (textOf(user.avatarUrl)) {
    $('avatar').src = user.avatarUrl;
    $('avatar').hidden = false;
  }
  const badge = $('user-badge');
  badge.textContent = admin ? 'Admin' : textOf(vip?.title) || 'Player';
  badge.className = 'badge';
  const tier = admin ? 'admin' : classWord(vip?.tier);
  if (tier) badge.classList.add(tier);
  $('nav-admin').hidden = !admin;

  $('hero-hello').textContent = 'Welcome back,';
  $('hero-name').textContent = name;
  $('st-dino').textContent = dino ? textOf(dino.species) : player?.online === true ? 'Choosing' : 'Not in-game';
  $('st-dino-sub').textContent = dino ? `${growthPct(dino.growth)} growth` : 'Growth unavailable';
  const balance = grouped(points.balance);
  const daily = dailyPoints(card);
  $('st-points').textContent = balance;
  const claimed = points.claimedToday === true;
  $('st-points-sub').textContent = claimed ? 'Daily reward claimed' : 'Daily reward ready';

  $('dl-balance').textContent = balance;
  $('dl-reward').textContent = daily === null ? `${NO_NUMBER} Points` : `+${daily} Points`;
  enable($('daily'), !claimed);
  $('daily').textContent = claimed ? 'Claimed Today' : 'Claim Reward';
  $('dl-status').textContent = claimed ? 'Claimed today' : 'Ready to claim';
  $('dl-status').className = claimed ? 'tile-status' : 'tile-status ok';
  $('dl-dino').textContent = dino ? `${textOf(dino.species)} · ${growthPct(dino.growth)}` : 'Not detected';
  $('dl-playtime').textContent = numberOf(player?.playtimeSecs) ? duration(player.playtimeSecs) : '–';
  $('dl-rule').textContent =
    `You earn ${grouped(points.perHour)} points for every hour played. ` +
    `Claim ${daily ?? NO_NUMBER} bonus points once a day after playing on the server.`;
  drawList($('history'), records(points.history), historyItem);
  $('sg-points').textContent = balance;
}

// The card's daily bonus: a count of points, so anything below 0 is no real value; absent is null.
function dailyPoints(card) {
  const daily = numberOf(isRecord(card?.points) ? card.points.daily : null, null);
  return daily !== null && daily >= 0 ? daily : null;
}

function historyItem(entry) {
  const reason = textOf(entry.reason);
  const label = el('span', 'hist-reason', REASONS[reason] ?? reason);
  const at = instantOf(entry.at);
  const left = el('span', 'hist-left');
  left.append(label, el('time', null, at === null ? '' : ubDate(at)));
  const delta = numberOf(entry.delta, null);
  const item = el('li');
  item.append(left, el('span', delta > 0 ? 'plus' : 'minus', delta === null ? NO_NUMBER : signedDelta(delta)));
  return item;
}

// The answer to a claim in the kinds `dailyMessage` reads, or null without one.
function readClaim(answer) {
  if (!isRecord(answer)) return null;
  return { result: textOf(answer.result), points: numberOf(answer.points, null), needMin: numberOf(answer.needMin, 0) };
}

// The card reload after the claim draws the button's new state; until it has, the claim is
// still under way and the button stays disabled, whatever a card from a timer says meanwhile.
function claimDaily() {
  return whileBusy('daily', async () => {
    let answer = null;
    try {
      answer = await api('/daily', { method: 'POST', auth: true });
    } catch (error) {
      if (ended(error)) return;
      // No answer: the message says something went wrong.
    }
    const message = dailyMessage(readClaim(answer), dailyPoints(me) ?? NO_NUMBER);
    note($('daily-note'), message.text, message.ok);
    // Only a card that arrives from now on says whether another claim is possible.
    enable($('daily'), false);
    await loadMe();
  });
}

export const view = {
  name: 'daily',
  bind() {
    onClick($('daily'), claimDaily);
  },
  reset() {
    me = null;
  },
};
