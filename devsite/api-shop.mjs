// VIP packages paid through QPay invoices, and the points shop.

import { randomBytes } from 'node:crypto';
import QRCode from 'qrcode';
import { addHistory } from './api-player.mjs';
import { resultReply, takeQueued } from './results.mjs';

const DAY = 24 * 3600 * 1000;

// Creates an invoice whose QR code holds the address of its invoice page.
async function buyVip({ state, input, origin }) {
  const packages = state.pieces.me.packages;
  if (!packages?.canBuy) return resultReply({ result: 'closed' });
  const offer = (packages.list ?? []).find((p) => p.tier === input.tier);
  if (!offer) return resultReply({ result: 'invalid' });
  const id = randomBytes(8).toString('hex');
  const png = await QRCode.toBuffer(`${origin}/invoice/${id}`, { type: 'png', margin: 2, width: 256 });
  const title = `${offer.title} · ${offer.days} хоног`;
  state.pieces.vip.invoices ??= {};
  state.pieces.vip.invoices[id] = { tier: offer.tier, title, amount: offer.price, status: 'pending' };
  return { body: { id, qr: png.toString('base64'), title, amount: offer.price } };
}

function findInvoice(state, id) {
  const invoices = state.pieces.vip.invoices ?? {};
  return typeof id === 'string' && Object.hasOwn(invoices, id) ? invoices[id] : null;
}

function payment({ state, url }) {
  const invoice = findInvoice(state, url.searchParams.get('id'));
  return invoice ? { body: { status: invoice.status } } : resultReply({ result: 'not-found' });
}

// Marks an invoice paid and gives the player its package: a new one, or 30 more days
// of the one they have. False for an unknown invoice.
export function markPaid(state, id) {
  const invoice = findInvoice(state, id);
  if (!invoice) return false;
  if (invoice.status === 'paid') return true;
  invoice.status = 'paid';
  const me = state.pieces.me;
  const offer = (me.packages?.list ?? []).find((p) => p.tier === invoice.tier) ?? {
    tier: invoice.tier,
    title: invoice.title,
    days: 30,
    pct: 0,
  };
  const current = me.vip?.tier === offer.tier ? Date.parse(me.vip.endsAt) : NaN;
  const from = Number.isFinite(current) && current > Date.now() ? current : Date.now();
  me.vip = {
    title: offer.title,
    tier: offer.tier,
    pct: offer.pct,
    endsAt: new Date(from + offer.days * DAY).toISOString(),
  };
  return true;
}

function buyItem({ state, input }) {
  const me = state.pieces.me;
  const queued = takeQueued(state.pieces.shop);
  if (queued && queued.result !== 'ok') return resultReply(queued);
  const item = (me.shop ?? []).find((i) => i.id === input.item);
  if (!item) return resultReply({ result: 'not-found' });
  if (item.price > me.points.balance) return resultReply({ result: 'points' });
  me.points.balance -= item.price;
  addHistory(me, 'spend', -item.price);
  return resultReply({ result: 'ok' });
}

export const routes = [
  { method: 'POST', path: '/vip/buy', auth: true, handler: buyVip, optional: ['id', 'qr'] },
  { method: 'GET', path: '/vip/payment', auth: true, handler: payment, optional: ['status'] },
  { method: 'POST', path: '/shop', auth: true, handler: buyItem, optional: ['result'] },
];
