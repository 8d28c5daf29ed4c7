// Dinosaur storage: the overview, its rules, and the store, load and mutation actions.
import { test, after, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import {
  startEnvironment,
  askedDuring,
  poll,
  until,
  text,
  hidden,
  disabled,
  classes,
  waitText,
  waitHidden,
} from './harness.mjs';

const env = await startEnvironment();
after(() => env.close());
afterEach(() => env.closePages());

async function openStorage({ patch, fault } = {}) {
  await env.control('POST', '/reset');
  if (patch) await env.control('POST', '/state/dino', patch);
  if (fault) await env.control('POST', '/fault', fault);
  const page = await env.open({ token: true, storage: { 'zorv.view': 'storage' } });
  await until(page, () => document.getElementById('sg-slots').textContent !== '–');
  return page;
}

const cards = (page) =>
  page.evaluate(() =>
    [...document.querySelectorAll('#dino-list .card')].map((card) => ({
      top: card.querySelector('.card-top').textContent,
      title: card.querySelector('.card-title').textContent,
      meta: card.querySelector('.muted').textContent,
      rows: [...card.querySelectorAll('dd')].map((d) => d.textContent),
      button: card.querySelector('button').textContent,
      disabled: card.querySelector('button').disabled,
    })),
  );

const slotChoices = (page) =>
  page.evaluate(() =>
    [...document.querySelectorAll('#mut-slots .mut-slot')].map((row) => {
      const choice = row.querySelector('select');
      return {
        no: row.querySelector('.mut-no').textContent,
        locked: row.querySelector('.locked')?.textContent ?? null,
        id: choice?.id ?? null,
        label: choice?.getAttribute('aria-label') ?? null,
        options: choice ? [...choice.options].map((o) => o.value) : null,
        selected: choice?.value ?? null,
        change: row.querySelector('button')?.disabled ?? null,
      };
    }),
  );

test('the overview fills the counters, the dinosaur in play and one card per stored dinosaur', async () => {
  const page = await openStorage();
  const counters = await page.evaluate(() =>
    ['st-storage', 'sg-slots', 'sg-count', 'sg-prime'].map((id) => document.getElementById(id).textContent),
  );
  assert.deepEqual(counters, ['2 / 3', '2/3', '2', '1']);
  assert.equal(await hidden(page, 'dino-live'), false);
  assert.equal(await hidden(page, 'dino-offline'), true);
  assert.equal(await hidden(page, 'dino-empty'), true);
  assert.equal(await text(page, 'dino-live-title'), 'Allosaurus');
  assert.equal(await text(page, 'dino-live-meta'), '82% growth');
  assert.equal(await disabled(page, 'dino-store'), false);
  assert.equal(await text(page, 'dino-store-rule'), 'Needs 75%+ growth.');
  assert.equal(
    await text(page, 'mut-rule'),
    'Swap a mutation you already unlocked in game for another of your species. Once every 60 minutes.',
  );

  const [first, second] = await cards(page);
  assert.deepEqual(first, {
    top: '#01Stored',
    title: 'TriceratopsPRIME',
    meta: '100% growth · Female',
    rows: ['100%', 'Female', 'Cellular Regeneration, Epidermal Fibrosis', first.rows[3]],
    button: 'Load Dino',
    disabled: false,
  });
  assert.match(first.rows[3], /^[A-Z][a-z]{2} \d{1,2} · \d\d:\d\d$/);
  assert.deepEqual(
    [second.top, second.title, second.meta, second.rows.slice(0, 3), second.button, second.disabled],
    ['#02Loading', 'Pachycephalosaurus', '76% growth · Male', ['76%', 'Male', 'None'], 'Loading', true],
  );
});

test('a slot offers its own mutation and only those no other slot holds', async () => {
  const page = await openStorage();
  const [one, two, three] = await slotChoices(page);
  assert.deepEqual(
    [one.no, one.id, one.label, one.selected, one.change],
    ['1', 'mut-1', 'Slot 1', 'Enlarged Meniscus', true],
  );
  assert.deepEqual([two.id, two.selected], ['mut-2', 'Reinforced Tendons']);
  assert.deepEqual([three.no, three.locked, three.id], ['3', 'Locked', null]);
  assert.equal(one.options[0], 'Enlarged Meniscus');
  assert.ok(!one.options.includes('Reinforced Tendons'));
  assert.equal(two.options[0], 'Reinforced Tendons');
  assert.ok(!two.options.includes('Enlarged Meniscus'));
  assert.equal(one.options.length, 11);

  await page.selectOption('#mut-1', 'Truculency');
  assert.equal(await page.evaluate(() => document.querySelector('#mut-1 + button').disabled), false);
  await page.selectOption('#mut-1', 'Enlarged Meniscus');
  assert.equal(await page.evaluate(() => document.querySelector('#mut-1 + button').disabled), true);
});

test('the rules of the overview decide which buttons work and what the lines say', async () => {
  const cases = [
    {
      name: 'full, also during a cooldown',
      patch: { slots: 2, cooldownMs: 61000 },
      store: true,
      rule: 'All slots are used. Load a dinosaur first.',
      loads: [true, true],
    },
    {
      name: 'store and load cooldown',
      patch: { cooldownMs: 61000 },
      store: true,
      rule: 'Next store in 2 minutes.',
      loads: [true, true],
    },
    {
      name: 'mutation cooldown',
      patch: { mutationCooldownMs: 120000 },
      store: false,
      mutRule: 'Next change in 2 minutes.',
      changeAfterChoice: true,
    },
    {
      name: 'storage unavailable: drawn, with the note',
      patch: { available: false },
      store: true,
      loads: [true, true],
      note: 'Storage is temporarily unavailable.',
      changeAfterChoice: false,
    },
    {
      name: 'no availability given: drawn without a note',
      fault: { route: 'GET /dino', kind: 'missing' },
      store: true,
      loads: [true, true],
      note: '',
      changeAfterChoice: false,
      metas: ['100% growth', '76% growth'],
    },
  ];
  for (const c of cases) {
    const page = await openStorage(c);
    const label = c.name;
    assert.equal(await disabled(page, 'dino-store'), c.store, label);
    if (c.rule) assert.equal(await text(page, 'dino-store-rule'), c.rule, label);
    if (c.mutRule) assert.equal(await text(page, 'mut-rule'), c.mutRule, label);
    const drawn = await cards(page);
    if (c.loads)
      assert.deepEqual(
        drawn.map((d) => d.disabled),
        c.loads,
        label,
      );
    if (c.metas)
      assert.deepEqual(
        drawn.map((d) => [d.meta, d.rows[1]]),
        c.metas.map((m) => [m, 'Male']),
        label,
      );
    if (c.note !== undefined) assert.equal(await text(page, 'dino-note'), c.note, label);
    if (c.changeAfterChoice !== undefined) {
      await page.selectOption('#mut-1', 'Truculency');
      assert.equal(
        await page.evaluate(() => document.querySelector('#mut-1 + button').disabled),
        c.changeAfterChoice,
        label,
      );
    }
    await env.closePages();
  }
});

test('without a dinosaur in play or anything stored the page says so', async () => {
  const page = await openStorage({ patch: { dino: null, stored: [] } });
  assert.equal(await hidden(page, 'dino-live'), true);
  assert.equal(await hidden(page, 'dino-offline'), false);
  assert.equal(await hidden(page, 'dino-empty'), false);
  assert.equal(await text(page, 'dino-list'), '');
  assert.equal(await text(page, 'st-storage'), '0 / 3');
});

const actions = async () => (await env.apiLog()).filter((r) => r.route === 'POST /dino');

test('each button sends its action and shows the answer', async () => {
  const third = {
    species: 'Stegosaurus',
    growth: 0.9,
    female: false,
    prime: false,
    mutations: [],
    stored_at: new Date().toISOString(),
    status: 'stored',
  };
  const cases = [
    {
      name: 'store',
      click: '#dino-store',
      queue: ['ok'],
      body: { action: 'store' },
      note: 'Your dinosaur is stored. Pick a new one at the spawn screen.',
      ok: true,
    },
    {
      name: 'load the third card',
      click: '#dino-list .card:nth-child(3) button',
      queue: ['ok'],
      third: true,
      body: { action: 'restore', which: '3' },
      note: 'Stegosaurus is back. Growth and mutations restored.',
      ok: true,
    },
    {
      name: 'change a mutation',
      choose: ['#mut-2', 'Truculency'],
      click: '#mut-2 + button',
      queue: ['ok'],
      body: { action: 'mutation', slot: 2, name: 'Truculency' },
      note: 'Mutation changed.',
      ok: true,
    },
    {
      name: 'refused',
      click: '#dino-store',
      queue: ['prey'],
      body: { action: 'store' },
      note: 'Not while you are the bounty prey.',
    },
    {
      name: 'unknown code',
      click: '#dino-store',
      queue: ['strange'],
      body: { action: 'store' },
      note: 'Something went wrong. Your stored dinosaur is safe. Try again.',
    },
    {
      name: 'no answer',
      click: '#dino-store',
      fault: { route: 'POST /dino', kind: 'down' },
      body: { action: 'store' },
      note: 'Something went wrong. Your stored dinosaur is safe. Try again.',
    },
  ];
  for (const c of cases) {
    await env.control('POST', '/reset');
    const stored = (await env.control('GET', '/state/dino')).stored;
    const page = await openStorage({
      patch: { queue: c.queue ?? [], stored: c.third ? [...stored, third] : stored },
      fault: c.fault,
    });
    if (c.choose) await page.selectOption(...c.choose);
    await env.control('DELETE', '/log');
    await page.click(c.click);
    await waitText(page, 'dino-note', c.note);
    assert.equal((await classes(page, 'dino-note')).includes('ok'), Boolean(c.ok), c.name);
    const sent = await actions();
    // Chromium sends a request again by itself when the connection drops before any answer.
    const bodies = sent.map((r) => r.body);
    assert.deepEqual(c.fault ? bodies.slice(0, 1) : bodies, [c.body], c.name);
    assert.ok(
      bodies.every((b) => JSON.stringify(b) === JSON.stringify(c.body)),
      c.name,
    );
    assert.ok(sent[0].authorization);
    // The overview and then the card are loaded again.
    await poll(async () => {
      const routes = (await env.apiLog()).map((r) => r.route);
      return routes.indexOf('GET /dino') > routes.indexOf('POST /dino') && routes.includes('GET /me');
    });
    await env.closePages();
  }
});

test('while an action runs, no second one starts and refreshes are skipped', async () => {
  const page = await openStorage({ fault: { route: 'POST /dino', kind: 'slow', delayMs: 60000 } });
  await env.control('DELETE', '/log');
  await page.click('#dino-store');
  await waitText(page, 'dino-store', 'Please wait');
  assert.equal(await disabled(page, 'dino-store'), true);
  await poll(async () => (await actions()).length === 1);

  await page.click('#dino-list .card:nth-child(1) button');
  await page.click('#storage-refresh');
  await page.clock.runFor(10000);
  // The 8000 ms of an ordinary request have passed; storage actions wait 40000 ms.
  assert.equal(await text(page, 'dino-store'), 'Please wait');
  await page.clock.runFor(30000);
  await waitText(page, 'dino-note', 'Something went wrong. Your stored dinosaur is safe. Try again.');
  const routes = (await env.apiLog()).map((r) => r.route);
  assert.deepEqual(routes.slice(0, 1), ['POST /dino']);
  assert.equal(routes.filter((r) => r === 'POST /dino').length, 1);
  assert.ok(!routes.slice(0, routes.indexOf('GET /dino')).includes('GET /dino'));
  await waitText(page, 'dino-store', 'Store Dino');
});

test("an action's answer stays on screen for 15000 ms through the refreshes", async () => {
  const page = await openStorage({ patch: { queue: ['cooldown'] } });
  const refreshes = async () => (await env.apiLog()).filter((r) => r.route === 'GET /dino').length;
  await env.control('DELETE', '/log');
  await page.click('#dino-store');
  await waitText(page, 'dino-note', 'Used recently. Try again later.');
  // The action reloads the storage, then the card, whose arrival reloads the storage once more.
  await poll(async () => (await refreshes()) === 2);
  await env.control('DELETE', '/log');

  await page.clock.runFor(10000);
  await poll(async () => (await refreshes()) === 1);
  await page.clock.runFor(100);
  assert.equal(await text(page, 'dino-note'), 'Used recently. Try again later.');

  await page.clock.runFor(9900);
  await poll(async () => (await refreshes()) === 2);
  await waitHidden(page, 'dino-note', true);
});

test('the storage refreshes every 10000 ms only while its view is on screen', async () => {
  const page = await openStorage();
  await env.control('POST', '/state/dino', { cooldownMs: 61000 });
  await page.clock.runFor(10000);
  await waitText(page, 'dino-store-rule', 'Next store in 2 minutes.');

  await page.click('.nav-item[data-view="shop"]');
  const asked = await askedDuring(page, () => page.clock.runFor(30000));
  assert.ok(asked.includes('GET /status'), asked.join(', '));
  assert.ok(!asked.includes('GET /dino'), asked.join(', '));
});
