// Growth packages paid through QPay, with payment polling, and the points shop.
import { test, after, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { ubDay } from '../../format.js';
import { startEnvironment, askedDuring, poll, until, text, hidden, classes, waitText, waitHidden } from './harness.mjs';

const env = await startEnvironment();
after(() => env.close());
afterEach(() => env.closePages());

const DAY = 86400000;

async function openShop(patch) {
  await env.control('POST', '/reset');
  if (patch) await env.control('POST', '/state/me', patch);
  const page = await env.open({ token: true, storage: { 'zorv.view': 'shop' } });
  await until(
    page,
    () => document.querySelectorAll('#vip-list .card').length > 0 || !document.getElementById('who').hidden,
  );
  return page;
}

const vipCards = (page) =>
  page.evaluate(() =>
    [...document.querySelectorAll('#vip-list .card')].map((card) => ({
      classes: [...card.classList],
      top: card.querySelector('.card-top').textContent,
      left: card.querySelector('.vip-left')?.textContent ?? null,
      leftClass: card.querySelector('.vip-left')?.className ?? null,
      price: card.querySelector('.price').textContent,
      button: card.querySelector('button').textContent,
      disabled: card.querySelector('button').disabled,
    })),
  );

test('package cards mark the player own package with the days left', async () => {
  const cases = [
    { days: 5, left: '5 days left', soon: false },
    { days: 3, left: '3 days left', soon: true },
    { days: 1, left: '1 day left', soon: true },
    { days: -2, left: '0 days left', soon: true },
  ];
  for (const c of cases) {
    const endsAt = Date.now() + c.days * DAY - 60000;
    const page = await openShop({
      vip: { title: 'Gold', tier: 'gold', pct: 50, endsAt: new Date(endsAt).toISOString() },
    });
    const day = ubDay(endsAt);
    await waitText(
      page,
      'vip-current',
      `Your package: Gold · +50% growth · until ${day}. Buying again adds 30 days to it.`,
    );
    const [gold, diamond] = await vipCards(page);
    assert.deepEqual(
      gold,
      {
        classes: ['card', 'gold', 'active'],
        top: '30 DAYSActive',
        left: `Active until ${day} · ${c.left}`,
        leftClass: c.soon ? 'vip-left soon' : 'vip-left',
        price: '30,000₮ / month',
        button: 'Extend 30 days',
        disabled: false,
      },
      `${c.days} days`,
    );
    assert.deepEqual(diamond, {
      classes: ['card', 'diamond'],
      top: '30 DAYSBest',
      left: null,
      leftClass: null,
      price: '50,000₮ / month',
      button: 'Buy with QPay',
      disabled: false,
    });
    await env.closePages();
  }
});

test('without a package or with payments closed the cards say so', async () => {
  const page = await openShop({ vip: null, packages: { canBuy: false } });
  await waitText(
    page,
    'vip-current',
    'Faster growth while you play, for a month. Works for every carnivore and herbivore. Paid with QPay.',
  );
  const cards = await vipCards(page);
  assert.deepEqual(
    cards.map((c) => [c.top, c.button, c.disabled, c.classes.includes('active')]),
    [
      ['30 DAYSPopular', 'Payments open soon', true, false],
      ['30 DAYSBest', 'Payments open soon', true, false],
    ],
  );
  const rows = await page.evaluate(
    () => [...document.querySelectorAll('#vip-list .card')][1].querySelector('.rows').textContent,
  );
  assert.equal(
    rows,
    'Growth speed+100% while playingStorage slots3 (free: 1)SpeciesEvery carnivore and herbivoreAfter deathPackage stays active',
  );
});

// Invoices the website has issued, oldest first.
const invoices = async () => Object.keys((await env.control('GET', '/state/vip')).invoices);
const pollsFor = async (id) => (await env.apiLog()).filter((r) => r.route === `GET /vip/payment?id=${id}`).length;

// Moves 30000 ms on; gives the number of payment polls the page sent meanwhile.
async function pollsDuring30s(page) {
  const asked = await askedDuring(page, () => page.clock.runFor(30000));
  return asked.filter((route) => route.startsWith('GET /vip/payment')).length;
}

test('an invoice is polled every 3000 ms until it is paid, and the new package is drawn', async () => {
  const page = await openShop({ vip: null });
  await page.click('#vip-list .card.diamond button');
  await waitHidden(page, 'pay-box', false);
  assert.match(await page.getAttribute('#pay-qr', 'src'), /^data:image\/png;base64,[A-Za-z0-9+/=]{100,}$/);
  assert.equal(await text(page, 'pay-title'), 'Diamond · 30 хоног · 50,000₮');
  assert.equal(await text(page, 'pay-status'), 'Waiting for payment…');
  const [id] = await invoices();

  await env.control('DELETE', '/log');
  await page.clock.runFor(3000);
  await poll(async () => (await pollsFor(id)) === 1);
  await page.clock.runFor(3000);
  await poll(async () => (await pollsFor(id)) === 2);

  await env.control('POST', '/state/vip', { paid: id });
  await page.clock.runFor(3000);
  await waitText(page, 'pay-status', 'Payment confirmed. Your package is active!');
  assert.ok((await classes(page, 'pay-status')).includes('ok'));
  await waitText(page, 'user-badge', 'Diamond');
  assert.equal(await hidden(page, 'pay-box'), false);
  assert.equal(await pollsDuring30s(page), 0);
});

test('"Close" stops the polling; a second purchase polls only the new invoice', async () => {
  const page = await openShop({ vip: null });
  await page.click('#vip-list .card.gold button');
  await poll(async () => (await invoices()).length === 1);
  await page.click('#vip-list .card.diamond button');
  await poll(async () => (await invoices()).length === 2);
  await waitText(page, 'pay-title', 'Diamond · 30 хоног · 50,000₮');
  const [first, second] = await invoices();

  await env.control('DELETE', '/log');
  await page.clock.runFor(6000);
  await poll(async () => (await pollsFor(second)) === 2);
  assert.equal(await pollsFor(first), 0);

  await page.click('#pay-close');
  assert.equal(await hidden(page, 'pay-box'), true);
  assert.equal(await pollsDuring30s(page), 0);
});

test('an invoice that cannot be made says so', async () => {
  for (const fault of [{ kind: 'missing' }, { kind: 'down' }, { kind: 'status', status: 500 }]) {
    const page = await openShop({ vip: null });
    await env.control('POST', '/fault', { route: 'POST /vip/buy', ...fault });
    await page.click('#vip-list .card.gold button');
    await waitText(page, 'shop-note', 'Could not create the invoice. Please try again.');
    assert.equal(await hidden(page, 'pay-box'), true);
    assert.equal(await page.evaluate(() => document.querySelector('#vip-list .card.gold button').disabled), false);
    await env.closePages();
  }
});

const shopCards = (page) =>
  page.evaluate(() =>
    [...document.querySelectorAll('#shop .card')].map((card) => [
      card.querySelector('.card-title').textContent,
      card.querySelector('p').textContent,
      card.querySelector('.price').textContent,
      card.querySelector('button').textContent,
      card.querySelector('button').disabled,
    ]),
  );

test('shop items ask for the points still missing, and a purchase reloads the card', async () => {
  const page = await openShop({
    points: { balance: 300 },
    shop: [
      { id: 'skin', title: 'Skin reroll', text: 'A new colour pattern.', cooldownHours: 12, price: 330 },
      { id: 'name', title: 'Name change', text: 'Rename your dinosaur.', cooldownHours: 24, price: 300 },
    ],
  });
  await until(page, () => document.querySelectorAll('#shop .card').length === 2);
  assert.deepEqual(await shopCards(page), [
    ['Skin reroll', 'A new colour pattern. Once every 12h.', '330 pts', '30 more points needed', true],
    ['Name change', 'Rename your dinosaur. Once every 24h.', '300 pts', 'Buy', false],
  ]);
  assert.equal(await hidden(page, 'shop-empty'), true);

  await page.click('#shop .card:nth-child(2) button');
  await waitText(page, 'shop-note', 'Purchased.');
  assert.ok((await classes(page, 'shop-note')).includes('ok'));
  await until(
    page,
    () => document.querySelector('#shop .card:nth-child(2) button').textContent === '300 more points needed',
  );
  assert.equal(await text(page, 'st-points'), '0');

  await env.control('POST', '/state/shop', { queue: ['cooldown'] });
  await env.control('POST', '/state/me', { points: { balance: 1000 } });
  await page.clock.runFor(120000);
  await until(page, () => document.querySelector('#shop .card:nth-child(1) button').textContent === 'Buy');
  await page.click('#shop .card:nth-child(1) button');
  await waitText(page, 'shop-note', 'Purchase failed. No points were taken.');
  assert.ok(!(await classes(page, 'shop-note')).includes('ok'));
});

test('an empty shop says that nothing is on sale', async () => {
  const page = await openShop({ shop: [] });
  await waitHidden(page, 'shop-empty', false);
  assert.equal(await text(page, 'shop'), '');
});
