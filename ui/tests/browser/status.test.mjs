// Server status, the news list and the desktop notifications worked out from each status.
import { test, after, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { startEnvironment, poll, until, text, waitText, hostCalls, stored } from './harness.mjs';

const env = await startEnvironment();
after(() => env.close());
afterEach(() => env.closePages());

const NAME_PLACES = ['top-server', 'side-server', 'hero-server', 'inf-name'];

// Loads the status again with the Refresh button and waits until it has been drawn.
async function refreshStatus(page) {
  await page.evaluate(() => {
    document.getElementById('inf-players').textContent = 'pending';
  });
  await page.click('#refresh');
  await until(page, () => document.getElementById('inf-players').textContent !== 'pending');
}

const statusView = (page) =>
  page.evaluate(() => {
    const t = (id) => document.getElementById(id).textContent;
    return {
      names: ['top-server', 'side-server', 'hero-server', 'inf-name'].map(t),
      pill: t('top-state'),
      card: t('side-state'),
      chip: t('chip-state'),
      info: t('inf-status'),
      players: [t('top-players'), t('inf-players')],
      restart: t('inf-restart'),
      event: t('inf-event'),
      dot: document.getElementById('top-dot').className,
      pillClass: document.getElementById('top-state').className,
      chipClass: document.getElementById('chip-state').className,
    };
  });

test('each status is drawn in the pill, the server card, the hero chip and the information list', async () => {
  const now = Date.now();
  const cases = [
    {
      name: 'online',
      patch: {
        server: { now, nextRestart: now + 5 * 3600000 + 12 * 60000 },
        events: [
          { id: 'e', name: 'Pack hunt', startAt: now + 2 * 3600000 },
          { id: 'f', name: 'Later', startAt: now + 9e6 },
        ],
      },
      want: {
        names: Array(4).fill('ZORV HOLD | MN'),
        pill: 'Online',
        card: 'Online',
        chip: 'Online',
        info: 'Online',
        players: ['47 / 100', '47 / 100'],
        restart: /^\d\d:\d\d \(in 5h 12m\)$/,
        event: /^Pack hunt · \d\d:\d\d \(in 2h\)$/,
        dot: 'dot up',
        pillClass: 'server-pill-state',
        chipClass: 'chip up',
      },
    },
    {
      name: 'restarting, no players count, restart passed, event started',
      patch: {
        server: { up: false, online: null, now, nextRestart: now - 1000 },
        events: [{ id: 'e', name: 'Pack hunt', startAt: now - 60000 }],
      },
      want: {
        pill: 'Restarting',
        card: 'Restarting',
        chip: 'Restarting',
        info: 'Restarting',
        players: ['–', '–'],
        restart: '–',
        event: 'Pack hunt · happening now',
        dot: 'dot down',
        pillClass: 'server-pill-state down',
        chipClass: 'chip down',
      },
    },
    {
      name: 'no server',
      patch: { server: null, events: [] },
      want: {
        names: Array(4).fill('ZORV HOLD'),
        pill: 'Unknown',
        card: 'Unknown',
        chip: 'Unknown',
        info: 'Unknown',
        players: ['–', '–'],
        restart: '–',
        event: 'None scheduled',
        dot: 'dot down',
        chipClass: 'chip down',
      },
    },
    {
      name: 'nobody on, no slot count, no name',
      patch: { siteName: null, server: { name: '', online: 0, max: null } },
      want: { names: Array(4).fill('ZORV HOLD'), players: ['0 / 100', '0 / 100'] },
    },
    {
      name: 'website down',
      fault: { route: 'GET /status', kind: 'down' },
      want: {
        names: Array(4).fill('ZORV HOLD'),
        pill: 'Offline',
        card: 'Offline',
        chip: 'Offline',
        info: 'Offline',
        players: ['–', '–'],
        restart: '–',
        event: '–',
        dot: 'dot down',
        chipClass: 'chip down',
      },
    },
  ];
  const page = await env.open();
  for (const c of cases) {
    await env.control('POST', '/reset');
    if (c.patch) await env.control('POST', '/state/status', c.patch);
    if (c.fault) await env.control('POST', '/fault', c.fault);
    await refreshStatus(page);
    const view = await statusView(page);
    for (const [key, want] of Object.entries(c.want)) {
      if (want instanceof RegExp) assert.match(view[key], want, `${c.name}: ${key}`);
      else assert.deepEqual(view[key], want, `${c.name}: ${key}`);
    }
  }
});

test('a site name names the window; a failed status keeps it and the Discord button', async () => {
  await env.control('POST', '/reset');
  await env.control('POST', '/state/status', { siteName: 'Zorv Test', server: { name: '' } });
  const page = await env.open();
  await waitText(page, 'site-name', 'Zorv Test');
  assert.equal(await page.title(), 'Zorv Test');
  for (const id of NAME_PLACES) assert.equal(await text(page, id), 'Zorv Test', id);

  await env.control('POST', '/fault', { route: 'GET /status', kind: 'status', status: 503 });
  await refreshStatus(page);
  assert.equal(await text(page, 'top-state'), 'Offline');
  assert.equal(await text(page, 'site-name'), 'Zorv Test');
  assert.equal(await page.title(), 'Zorv Test');
  assert.equal(await page.evaluate(() => document.getElementById('discord').hidden), false);
  for (const id of NAME_PLACES) assert.equal(await text(page, id), 'ZORV HOLD', id);
});

test('the status is loaded again every 30000 ms', async () => {
  await env.control('POST', '/reset');
  const page = await env.open();
  await waitText(page, 'top-players', '47 / 100');
  await env.control('POST', '/state/status', { server: { online: 12 } });
  await page.clock.runFor(30000);
  await waitText(page, 'top-players', '12 / 100');
});

test('the news list shows each entry on two rows, and says when there is none or it failed', async () => {
  await env.control('POST', '/reset');
  const page = await env.open();
  await until(page, () => document.querySelectorAll('#updates li.upd').length === 4);
  const first = await page.evaluate(() => {
    const li = document.querySelector('#updates li');
    const q = (s) => li.querySelector(s).textContent;
    return { tag: q('.tag'), title: q('.upd-title'), date: q('.upd-date'), body: q('.upd-body') };
  });
  assert.equal(first.tag, 'Update');
  assert.equal(first.title, 'Төрөх цэгүүдийг шинэчиллээ');
  assert.match(first.date, /^[A-Z][a-z]{2} \d{1,2}, \d{4}$/);
  assert.doesNotMatch(first.body, /\n/);
  assert.match(first.body, /эхэлж болно\. Махан/);

  const lines = [
    { patch: { updates: [] }, text: 'No updates yet.' },
    { fault: { route: 'GET /updates', kind: 'missing' }, text: 'No updates yet.' },
    { fault: { route: 'GET /updates', kind: 'status', status: 500 }, text: 'Could not load updates.' },
    { fault: { route: 'GET /updates', kind: 'malformed' }, text: 'Could not load updates.' },
  ];
  for (const c of lines) {
    await env.control('POST', '/reset');
    if (c.patch) await env.control('POST', '/state/updates', c.patch);
    if (c.fault) await env.control('POST', '/fault', c.fault);
    await page.evaluate(() => document.getElementById('updates').replaceChildren());
    await page.click('#refresh');
    await waitText(page, 'updates', c.text);
    assert.deepEqual(
      await page.evaluate(() => [...document.querySelectorAll('#updates li')].map((li) => li.className)),
      ['muted'],
    );
  }
});

// A status with one thing due: a server update published an hour ago.
async function oneUpdateDue() {
  await env.control('POST', '/reset');
  await env.control('POST', '/state/status', {
    server: { nextRestart: 0 },
    events: [],
    update: { id: 'upd-0419', at: Date.now() - 3600000, title: 'Spawn points rebalanced' },
  });
}
const NEW_UPDATE = { name: 'notify', args: { title: 'New update', body: 'Spawn points rebalanced' } };

test('a notification is sent once, also across a restart of the launcher', async () => {
  await oneUpdateDue();
  const page = await env.open();
  await poll(async () => (await hostCalls(page, 'notify')).length === 1);
  assert.deepEqual(await hostCalls(page, 'notify'), [NEW_UPDATE]);
  const sent = JSON.parse(await stored(page, 'zorv.notified'));
  assert.deepEqual(Object.keys(sent), ['u:upd-0419']);

  await page.reload();
  await waitText(page, 'top-state', 'Online');
  await refreshStatus(page);
  assert.deepEqual(await hostCalls(page, 'notify'), []);
});

test('with notifications off a due one is recorded and never sent, even after switching on', async () => {
  await oneUpdateDue();
  const page = await env.open({ storage: { 'zorv.notify': 'off' } });
  assert.equal(await text(page, 'notify-toggle-text'), 'Notifications: off');
  assert.equal(await page.getAttribute('#notify-toggle', 'aria-pressed'), 'false');
  await poll(async () => (await stored(page, 'zorv.notified'))?.includes('u:upd-0419'));

  await page.click('#notify-toggle');
  assert.equal(await text(page, 'notify-toggle-text'), 'Notifications: on');
  assert.equal(await page.getAttribute('#notify-toggle', 'aria-pressed'), 'true');
  assert.equal(await stored(page, 'zorv.notify'), 'on');
  await refreshStatus(page);
  assert.deepEqual(await hostCalls(page, 'notify'), []);
});

test('an unreadable record of sent notifications counts as empty', async () => {
  await oneUpdateDue();
  const page = await env.open({ storage: { 'zorv.notified': '{not json' } });
  await poll(async () => (await hostCalls(page, 'notify')).length === 1);
  assert.deepEqual(await hostCalls(page, 'notify'), [NEW_UPDATE]);
});

test('"back online" comes only after the launcher saw the server down', async () => {
  await env.control('POST', '/reset');
  await env.control('POST', '/state/status', { server: { nextRestart: 0 }, events: [], update: null });
  const page = await env.open({ answers: { notify: { error: 'no notification service' } } });
  const titles = async () => (await hostCalls(page, 'notify')).map((c) => c.args.title);
  await waitText(page, 'top-state', 'Online');
  await refreshStatus(page);
  assert.deepEqual(await titles(), []);

  // A failed status says nothing about the server: it does not count as down.
  await env.control('POST', '/fault', { route: 'GET /status', kind: 'down', times: 1 });
  await refreshStatus(page);
  await refreshStatus(page);
  assert.deepEqual(await titles(), []);

  await env.control('POST', '/state/status', { server: { up: false } });
  await refreshStatus(page);
  await env.control('POST', '/state/status', { server: { up: true } });
  await refreshStatus(page);
  assert.deepEqual(await titles(), ['Server is back online']);
  await refreshStatus(page);
  assert.deepEqual(await titles(), ['Server is back online']);
});
