// Shop view: VIP growth packages paid through QPay, and the points shop.
import { cooldownText, DAY_MS, formatMnt, groupDigits, pointsText, ubDay } from '../format.js';
import { t } from '../i18n.js';
import { $, drawList, el, enable, every, keyRows, note, onClick, whileBusy } from '../page.js';
import { PERIOD_MS } from '../periods.js';
import { classWord, idOf, instantOf, isRecord, NO_NUMBER, numberOf, records, textOf } from '../read.js';
import { ended, session } from '../session.js';

let stopPayTimer = () => {};
// The invoice whose payment is awaited, or null.
let payInvoice = null;

// A number drawn as it came, or "–" when it is absent.
const shown = (n) => (n === null ? NO_NUMBER : String(n));
const money = (n) => (n === null ? NO_NUMBER : formatMnt(n));

const readVip = (vip) =>
  isRecord(vip) && {
    title: textOf(vip.title),
    tier: textOf(vip.tier),
    pct: numberOf(vip.pct, null),
    endsAt: instantOf(vip.endsAt),
  };

const readPackage = (p) => ({
  tier: textOf(p.tier),
  days: numberOf(p.days, null),
  title: textOf(p.title),
  pct: numberOf(p.pct, null),
  slots: numberOf(p.slots, null),
  price: numberOf(p.price, null),
});

function renderVip(m) {
  const vip = readVip(m?.vip) || null;
  const packages = isRecord(m?.packages) ? m.packages : {};
  const canBuy = packages.canBuy === true;
  const ends = vip?.endsAt ?? null;
  const endDay = ends === null ? '' : ubDay(ends);
  $('vip-current').textContent = vip
    ? t('Your package: {{title}} · +{{pct}}% growth · until {{date}}. Buying again adds 30 days to it.', {
        title: vip.title,
        pct: shown(vip.pct),
        date: endDay,
      })
    : t('Faster growth while you play, for a month. Works for every carnivore and herbivore. Paid with QPay.');
  drawList(
    $('vip-list'),
    records(packages.list).map(readPackage),
    (p) => {
      const mine = vip !== null && vip.tier !== '' && vip.tier === p.tier;
      const card = el('div', 'card');
      const tier = classWord(p.tier);
      if (tier) card.classList.add(tier);
      if (mine) card.classList.add('active');
      const top = el('div', 'card-top');
      top.append(
        el('span', null, t('{{days}} DAYS', { days: shown(p.days) })),
        el('span', 'pill', t(mine ? 'Active' : p.tier === 'diamond' ? 'Best' : 'Popular')),
      );
      const rows = keyRows([
        [t('Growth speed'), t('+{{pct}}% while playing', { pct: shown(p.pct) })],
        [t('Storage slots'), t('{{slots}} (free: 1)', { slots: shown(p.slots) })],
        [t('Species'), t('Every carnivore and herbivore')],
        [t('After death'), t('Package stays active')],
      ]);
      const price = el('div', 'price', money(p.price));
      price.append(el('small', null, ` ${t('/ month')}`));
      card.append(top, el('div', 'card-title', p.title), el('div', 'vip-pct', `+${shown(p.pct)}%`), rows, price);
      if (mine && ends !== null) {
        const left = Math.max(0, Math.ceil((ends - Date.now()) / DAY_MS));
        const line = el('div', left <= 3 ? 'vip-left soon' : 'vip-left');
        line.textContent = t('Active until {{date}} · {{count}} days left', { date: endDay, count: left });
        card.append(line);
      }
      const label = !canBuy
        ? t('Payments open soon')
        : mine
          ? t('Extend {{days}} days', { days: shown(p.days) })
          : t('Buy with QPay');
      const button = el('button', 'btn btn-gold', label);
      button.type = 'button';
      // One invoice request at a time, whichever package asked for it.
      button.dataset.busy = 'vip';
      enable(button, canBuy && p.tier !== '');
      button.addEventListener('click', () => buyVip(p.tier));
      card.append(button);
      return card;
    },
    'p',
  );
}

// Whether an invoice waits for its payment: a restart meanwhile would take its QR code away.
export const paymentWaiting = () => payInvoice !== null;

function stopPayment() {
  stopPayTimer();
  stopPayTimer = () => {};
  payInvoice = null;
}

async function buyVip(tier) {
  let invoice = null;
  try {
    invoice = await whileBusy('vip', () => session.api('/vip/buy', { method: 'POST', body: { tier } }));
  } catch (error) {
    if (ended(error)) return;
    // No invoice.
  }
  const id = isRecord(invoice) ? idOf(invoice.id) : null;
  const qr = isRecord(invoice) ? textOf(invoice.qr) : '';
  if (!id || !qr) {
    note($('shop-note'), t('Could not create the invoice. Please try again.'));
    return;
  }
  $('pay-qr').src = `data:image/png;base64,${qr}`;
  $('pay-title').textContent = `${textOf(invoice.title)} · ${money(numberOf(invoice.amount, null))}`;
  note($('pay-status'), t('Waiting for payment…'));
  $('pay-box').hidden = false;
  // The player is to scan the code now: the whole box comes into view, whatever the window's size.
  $('pay-box').scrollIntoView({ block: 'nearest' });
  stopPayment();
  const invoiceId = String(id);
  payInvoice = invoiceId;
  stopPayTimer = every(PERIOD_MS.payment, () => pollPayment(invoiceId));
}

async function pollPayment(id) {
  let answer;
  try {
    answer = await session.api(`/vip/payment?id=${encodeURIComponent(id)}`);
  } catch {
    return;
  }
  // An answer for an invoice that was closed or replaced meanwhile is dropped.
  if (answer?.status !== 'paid' || payInvoice !== id) return;
  stopPayment();
  note($('pay-status'), t('Payment confirmed. Your package is active!'), true);
  session.reload();
}

function closePayment() {
  stopPayment();
  $('pay-box').hidden = true;
}

const readItem = (item) => ({
  id: idOf(item.id),
  title: textOf(item.title),
  text: textOf(item.text),
  cooldownHours: numberOf(item.cooldownHours, null),
  price: numberOf(item.price, null),
});

// `balance` is null when the card gives none: then no purchase can be offered.
function renderShop(items, balance) {
  $('shop-empty').hidden = items.length > 0;
  drawList(
    $('shop'),
    items,
    (item) => {
      const card = el('div', 'card');
      const short = item.price === null || balance === null ? null : item.price - balance;
      const button = el(
        'button',
        'btn btn-gold',
        short > 0 ? t('{{points}} more points needed', { points: groupDigits(short) }) : t('Buy'),
      );
      button.type = 'button';
      button.dataset.busy = `shop:${item.id}`;
      enable(button, item.id !== null && short !== null && short <= 0);
      button.addEventListener('click', () => buy(item.id, button.dataset.busy));
      card.append(
        el('div', 'card-title', item.title),
        el('p', 'small muted', `${item.text} ${cooldownText(item.cooldownHours)}`),
        el('div', 'price', pointsText(item.price)),
        button,
      );
      return card;
    },
    'p',
  );
}

// The item's button stays disabled until the card reload has drawn the new balance.
function buy(itemId, key) {
  return whileBusy(key, async () => {
    let answer = null;
    try {
      answer = await session.api('/shop', { method: 'POST', body: { item: itemId } });
    } catch (error) {
      if (ended(error)) return;
      // Counted as a failed purchase.
    }
    if (answer?.result === 'ok') note($('shop-note'), t('Purchased.'), true);
    else note($('shop-note'), t('Purchase failed. No points were taken.'));
    await session.reload();
  });
}

function renderCard(card) {
  renderShop(records(card.shop).map(readItem), numberOf(isRecord(card.points) ? card.points.balance : null, null));
  renderVip(card);
}

export const view = {
  name: 'shop',
  bind() {
    onClick($('pay-close'), closePayment);
  },
  showCard: renderCard,
  redraw() {
    if (session.card) renderCard(session.card);
  },
  reset: closePayment,
};
