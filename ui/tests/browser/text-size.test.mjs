// The text size setting: what it scales, that it is remembered, and what it makes of a
// remembered value the page does not offer.
import { test, after, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { startEnvironment, stored } from './harness.mjs';

const env = await startEnvironment();
after(() => env.close());
afterEach(() => env.closePages());

// The font sizes of the body text and of a view's title, and which button is pressed.
const shown = (page) =>
  page.evaluate(() => ({
    body: getComputedStyle(document.body).fontSize,
    title: getComputedStyle(document.querySelector('#view-home .hero-name')).fontSize,
    pressed: [...document.querySelectorAll('#text-size [data-text-size]')]
      .filter((b) => b.getAttribute('aria-pressed') === 'true')
      .map((b) => b.textContent),
  }));

test('each size scales every text of the page and is remembered', async () => {
  const page = await env.open();
  assert.deepEqual(await shown(page), { body: '14px', title: '46px', pressed: ['100 %'] });
  for (const [size, body, title] of [
    ['130', '18.2px', '59.8px'],
    ['115', '16.1px', '52.9px'],
    ['100', '14px', '46px'],
  ]) {
    await page.click(`#text-size [data-text-size="${size}"]`);
    assert.deepEqual(await shown(page), { body, title, pressed: [`${size} %`] }, size);
    assert.equal(await stored(page, 'zorv.textsize'), size);
  }
});

test('a remembered size opens as it was left; one the page does not offer reads 100 %', async () => {
  for (const [remembered, body] of [
    ['130', '18.2px'],
    ['115', '16.1px'],
    ['200', '14px'],
    ['1.3', '14px'],
  ]) {
    const page = await env.open({ storage: { 'zorv.textsize': remembered } });
    assert.equal((await shown(page)).body, body, remembered);
    await env.closePages();
  }
});

test('the setting is named in the page language and keeps its size across a switch', async () => {
  const page = await env.open({ storage: { 'zorv.textsize': '130' } });
  const label = () => page.evaluate(() => document.getElementById('text-size-label').textContent);
  assert.equal(await label(), 'Text size');
  await page.click('#lang-mn');
  assert.equal(await label(), 'Текстийн хэмжээ');
  assert.equal((await shown(page)).body, '18.2px');
});
