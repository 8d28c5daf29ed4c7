// Daily view: the points tiles and their history from the player card, and the daily claim.
import { dailyMessage, duration, growthPct, REASONS, signedDelta, ubDate } from '../format.js';
import { t } from '../i18n.js';
import { $, drawList, el, enable, note, onClick, whileBusy } from '../page.js';
import { grouped, instantOf, isRecord, NO_NUMBER, numberOf, records, textOf } from '../read.js';
import { ended, session } from '../session.js';

function renderDaily(card) {
  const points = isRecord(card.points) ? card.points : {};
  const player = isRecord(card.player) ? card.player : null;
  const dino = isRecord(player?.dino) ? player.dino : null;
  const daily = dailyPoints(card);
  const claimed = points.claimedToday === true;

  $('dl-balance').textContent = grouped(points.balance);
  $('dl-reward').textContent = daily === null ? t('– Points') : t('+{{points}} Points', { points: grouped(daily) });
  enable($('daily'), !claimed);
  $('daily').textContent = t(claimed ? 'Claimed Today' : 'Claim Reward');
  $('dl-status').textContent = t(claimed ? 'Claimed today' : 'Ready to claim');
  $('dl-status').className = claimed ? 'tile-status' : 'tile-status ok';
  $('dl-dino').textContent = dino ? `${textOf(dino.species)} · ${growthPct(dino.growth)}` : t('Not detected');
  $('dl-playtime').textContent = numberOf(player?.playtimeSecs) ? duration(player.playtimeSecs) : '–';
  $('dl-rule').textContent = t(
    'You earn {{perHour}} points for every hour played. Claim {{daily}} bonus points once a day after playing on the server.',
    {
      perHour: grouped(points.perHour),
      daily: daily ?? NO_NUMBER,
    },
  );
  drawList($('history'), records(points.history), historyItem);
}

// The card's daily bonus: a count of points, so anything below 0 is no real value; absent is null.
function dailyPoints(card) {
  const daily = numberOf(isRecord(card?.points) ? card.points.daily : null, null);
  return daily !== null && daily >= 0 ? daily : null;
}

function historyItem(entry) {
  const reason = textOf(entry.reason);
  const label = el('span', 'hist-reason', REASONS[reason] ? t(REASONS[reason]) : reason);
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
      answer = await session.api('/daily', { method: 'POST' });
    } catch (error) {
      if (ended(error)) return;
      // No answer: the message says something went wrong.
    }
    const message = dailyMessage(readClaim(answer), dailyPoints(session.card) ?? NO_NUMBER);
    note($('daily-note'), message.text, message.ok);
    // Only a card that arrives from now on says whether another claim is possible.
    enable($('daily'), false);
    await session.reload();
  });
}

export const view = {
  name: 'daily',
  bind() {
    onClick($('daily'), claimDaily);
  },
  showCard: renderDaily,
  redraw() {
    if (session.card) renderDaily(session.card);
  },
};
