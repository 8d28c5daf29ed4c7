// Lists of 20,000 entries from the website: every view draws the first ones up to its bound, says
// how many of how many it shows, and keeps counting the whole list where it counts.
import { test, after, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { startEnvironment, LIVEKIT, joinVoice, poll, text, until, voiceCalls } from './harness.mjs';

const env = await startEnvironment({ voiceDouble: true });
after(() => env.close());
afterEach(() => env.closePages());

const COUNT = 20000;
const SHOWN = 'Showing the first 200 of 20,000.';

async function openWith(list, { view, token = true }) {
  await env.control('POST', '/reset');
  await env.control('POST', '/long', { list, count: COUNT });
  return env.open({ token, storage: { 'zorv.view': view } });
}

// Each row: the list, the view that draws it, its box, an entry of it, and what else tells the
// whole list's size.
const LISTS = [
  {
    list: 'news',
    view: 'home',
    box: 'updates',
    entry: '.upd',
    first: '.upd-title',
    firstText: 'Төрөх цэгүүдийг шинэчиллээ 1',
  },
  { list: 'history', view: 'daily', box: 'history', entry: 'li:not(.list-more)' },
  { list: 'storage', view: 'storage', box: 'dino-list', entry: '.card', total: ['sg-count', '20000'] },
  { list: 'shop', view: 'shop', box: 'shop', entry: '.card' },
  { list: 'packages', view: 'shop', box: 'vip-list', entry: '.card', first: '.card-title', firstText: 'Gold 1' },
  {
    list: 'players',
    view: 'admin',
    box: 'ad-players',
    entry: 'li:not(.list-more)',
    token: 'admin',
    total: ['ad-count', '· 20000'],
  },
];

test('each long list draws its first 200 entries and says so after them', async () => {
  for (const c of LISTS) {
    const page = await openWith(c.list, c);
    await until(page, (box) => document.querySelector(`#${box} > .list-more`) !== null, c.box, { what: c.list });
    const drawn = await page.evaluate(({ box, entry, first }) => {
      const list = document.getElementById(box);
      return {
        entries: list.querySelectorAll(`:scope > ${entry}`).length,
        last: list.lastElementChild.textContent,
        notes: list.querySelectorAll(':scope > .list-more').length,
        first: first ? list.querySelector(first).textContent : null,
      };
    }, c);
    assert.equal(drawn.entries, 200, c.list);
    assert.equal(drawn.notes, 1, c.list);
    assert.equal(drawn.last, SHOWN, c.list);
    if (c.first) assert.equal(drawn.first, c.firstText, c.list);
    if (c.total) assert.equal(await text(page, c.total[0]), c.total[1], c.list);
    await env.closePages();
  }
});

test('a list within the bound is drawn whole, without the line', async () => {
  await env.control('POST', '/reset');
  await env.control('POST', '/long', { list: 'news', count: 200 });
  const page = await env.open({ token: true });
  await until(page, () => document.querySelectorAll('#updates .upd').length === 200);
  assert.equal(await page.evaluate(() => document.querySelectorAll('#updates .list-more').length), 0);
});

test('the voice client hears the 50 loudest of a long near list', async () => {
  await env.control('POST', '/reset');
  await env.control('POST', '/state/voice', { livekit: LIVEKIT });
  await env.control('POST', '/long', { list: 'near', count: COUNT });
  const page = await env.open({ token: true });
  await joinVoice(page);
  await poll(async () => (await voiceCalls(page)).some(([op]) => op === 'setNear'));
  const heard = (await voiceCalls(page)).find(([op]) => op === 'setNear')[1];
  const { token } = await env.control('POST', '/session');
  const res = await fetch(`${env.devsite.origin}/api/launcher/voice/near`, {
    headers: { authorization: `Bearer ${token}` },
  });
  const { near } = await res.json();
  assert.equal(near.length, COUNT);
  assert.deepEqual(heard, near.slice(0, 50));
});
