// Payments are seen and not cut: the QPay invoice opens in view, and an update waits while an
// invoice waits for its payment or a website action is under way.
import { test, after, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import {
  startEnvironment,
  holdAnswer,
  hostCalls,
  nav,
  poll,
  setAnswer,
  until,
  waitHidden,
  waitText,
} from './harness.mjs';

const env = await startEnvironment();
after(() => env.close());
afterEach(() => env.closePages());

const TEN_MINUTES = 600000;
const OFFER = { value: { version: '9.9.9', notes: 'Smoother voice.' } };

// Whether each part of the invoice lies wholly inside the window and the scrolled views.
const invoiceInView = (page) =>
  page.evaluate(() => {
    const area = document.getElementById('views').getBoundingClientRect();
    return ['pay-qr', 'pay-title', 'pay-status'].map((id) => {
      const r = document.getElementById(id).getBoundingClientRect();
      return (
        r.height > 0 &&
        r.top >= Math.max(0, area.top) &&
        r.bottom <= Math.min(innerHeight, area.bottom) &&
        r.left >= 0 &&
        r.right <= innerWidth
      );
    });
  });

test('after "Buy with QPay" the whole invoice is in view at every window size from 900×600', async () => {
  for (const [width, height] of [
    [900, 600],
    [1000, 650],
    [1100, 700],
    [1400, 900],
  ]) {
    await env.control('POST', '/reset');
    // Enough packages that the first one's button sits far from the invoice's place.
    await env.control('POST', '/long', { list: 'packages', count: 12 });
    const page = await env.open({ token: true, width, height });
    await until(page, () => !document.getElementById('who').hidden);
    await nav(page, 'shop');
    await page.locator('#vip-list button').first().click();
    await waitText(page, 'pay-status', 'Waiting for payment…');
    assert.deepEqual(await invoiceInView(page), [true, true, true], `${width}×${height}`);
    await env.closePages();
  }
});

// Lets ten minutes pass and returns how many installs the page has asked for by then.
async function tenMinutesLater(page) {
  const checks = (await hostCalls(page, 'check_update')).length;
  await page.clock.runFor(TEN_MINUTES);
  await poll(async () => (await hostCalls(page, 'check_update')).length > checks, { what: 'the next update check' });
  return (await hostCalls(page, 'install_update')).length;
}

test('an update waits while an invoice waits, and installs at the first check after it is closed or paid', async () => {
  for (const end of ['closed', 'paid']) {
    await env.control('POST', '/reset');
    const page = await env.open({ token: true });
    await until(page, () => !document.getElementById('who').hidden);
    await nav(page, 'shop');
    await page.locator('#vip-list button').first().click();
    await waitText(page, 'pay-status', 'Waiting for payment…');

    await setAnswer(page, 'check_update', OFFER);
    assert.equal(await tenMinutesLater(page), 0, end);
    await waitHidden(page, 'update-now', false);
    assert.equal(await page.evaluate(() => document.getElementById('pay-box').hidden), false, 'the invoice stays');

    if (end === 'closed') {
      await page.click('#pay-close');
    } else {
      const invoices = (await env.control('GET', '/state/vip')).invoices;
      await env.control('POST', '/state/vip', { paid: Object.keys(invoices)[0] });
      await page.clock.runFor(3000);
      await waitText(page, 'pay-status', 'Payment confirmed. Your package is active!');
    }
    assert.equal(await tenMinutesLater(page), 1, end);
    await env.closePages();
  }
});

test('an update waits while a website action is under way', async () => {
  await env.control('POST', '/reset');
  const page = await env.open({ token: true, storage: { 'zorv.view': 'storage' } });
  await until(page, () => !document.getElementById('dino-live').hidden);
  const action = await holdAnswer(page, 'POST /dino', { reach: 'request' });
  await page.click('#dino-store');
  await action.asked;
  // A check by hand: ten minutes at once would also run the action's own time-out.
  await setAnswer(page, 'check_update', OFFER);
  await page.click('#check-updates');
  await waitHidden(page, 'update-now', false);
  assert.equal((await hostCalls(page, 'install_update')).length, 0);
  await action.release();
  await waitText(page, 'dino-note', /./);
  assert.equal(await tenMinutesLater(page), 1);
});
