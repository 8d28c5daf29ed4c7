// The admin view: the online players with their actions, the announcement and server commands.
import { test, after, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { startEnvironment, poll, until, text, disabled, classes, waitText } from './harness.mjs';

const env = await startEnvironment();
after(() => env.close());
afterEach(() => env.closePages());

async function openAdmin(patch) {
  await env.control('POST', '/reset');
  if (patch) await env.control('POST', '/state/admin', patch);
  const page = await env.open({ token: 'admin', storage: { 'zorv.view': 'admin' } });
  await until(page, () => document.querySelector('#ad-players li').textContent !== 'Loading');
  return page;
}

const adminActions = async () => (await env.apiLog()).filter((r) => r.route === 'POST /admin').map((r) => r.body);

test('the list shows each player with a message field and five actions', async () => {
  const page = await openAdmin();
  assert.equal(await text(page, 'ad-count'), '· 6');
  const rows = await page.evaluate(() =>
    [...document.querySelectorAll('#ad-players li')].map((li) => ({
      name: li.querySelector('.ap-name').firstChild.textContent,
      line: li.querySelector('.ap-name small').textContent,
      field: [li.querySelector('input').id, li.querySelector('input').maxLength, li.querySelector('input').placeholder],
      buttons: [...li.querySelectorAll('button')].map(
        (b) => b.textContent + (b.classList.contains('btn-danger') ? '!' : ''),
      ),
    })),
  );
  assert.deepEqual(rows[0], {
    name: 'Temuujin_MN',
    line: '76561198041527733 · in game',
    field: ['dm-76561198041527733', 200, 'Private message'],
    buttons: ['Send', 'Bring', 'Unstuck', 'Slay!', 'Kick!'],
  });
  assert.equal(rows[2].line, '76561198200456781 · choosing dinosaur');
  assert.equal(rows[3].name, '?');
});

test('the list says when nobody is on, the game server is out of reach, or the call failed', async () => {
  const cases = [
    { patch: { players: [] }, count: '· 0', line: 'Nobody online.' },
    { patch: { down: true }, count: '', line: 'Could not reach the server.' },
    { fault: { route: 'GET /admin', kind: 'status', status: 403 }, count: '', line: 'Admins only.' },
    { fault: { route: 'GET /admin', kind: 'down' }, count: '', line: 'Admins only.' },
  ];
  for (const c of cases) {
    const page = await openAdmin();
    if (c.patch) await env.control('POST', '/state/admin', c.patch);
    if (c.fault) await env.control('POST', '/fault', c.fault);
    await page.click('#admin-refresh');
    await waitText(page, 'ad-players', c.line);
    assert.equal(await text(page, 'ad-count'), c.count);
    assert.deepEqual(
      await page.evaluate(() => [...document.querySelectorAll('#ad-players li')].map((li) => li.className)),
      ['muted'],
    );
    await env.closePages();
  }
});

test('each player action sends its body, shows the outcome and reloads the list', async () => {
  const id = '76561198112233445';
  const cases = [
    {
      button: 'Send',
      typed: '  come to the lake  ',
      body: { action: 'dm', steamId: id, text: 'come to the lake' },
      note: 'Done.',
      ok: true,
    },
    { button: 'Send', typed: '', body: { action: 'dm', steamId: id, text: '' }, note: 'Check the input.' },
    {
      button: 'Bring',
      body: { action: 'bring', steamId: id },
      queue: ['blocked'],
      note: 'No free spot next to you. Move to open ground and try again.',
    },
    { button: 'Unstuck', body: { action: 'unstuck', steamId: id }, note: 'Done.', ok: true },
    { button: 'Slay', body: { action: 'slay', steamId: id }, queue: ['timeout'], note: 'Failed (timeout).' },
    {
      button: 'Kick',
      body: { action: 'kick', steamId: id, text: 'Kicked by an admin' },
      queue: [{ result: 'offline' }],
      note: 'That player is not on the server.',
    },
    { button: 'Slay', body: { action: 'slay', steamId: id }, queue: [{ note: 'no code' }], note: 'Failed (error).' },
    {
      button: 'Bring',
      body: { action: 'bring', steamId: id },
      fault: { route: 'POST /admin', kind: 'status', status: 502 },
      note: 'Could not reach the server.',
    },
  ];
  for (const c of cases) {
    const page = await openAdmin(c.queue ? { queue: c.queue } : undefined);
    if (c.fault) await env.control('POST', '/fault', c.fault);
    const row = `#ad-players li:nth-child(2)`;
    if (c.typed !== undefined) await page.fill(`${row} input`, c.typed);
    await env.control('DELETE', '/log');
    await page.click(`${row} button:text-is("${c.button}")`);
    await waitText(page, 'admin-note', c.note);
    assert.equal((await classes(page, 'admin-note')).includes('ok'), Boolean(c.ok), c.note);
    assert.deepEqual((await adminActions()).slice(0, 1), [c.body], c.button);
    await poll(async () => (await env.apiLog()).some((r) => r.route === 'GET /admin'));
    await env.closePages();
  }
});

test('an announcement is sent trimmed, cleared on success and kept on failure; blank sends nothing', async () => {
  const page = await openAdmin();
  await page.fill('#ad-announce', '   ');
  await env.control('DELETE', '/log');
  await page.click('#ad-announce-btn');
  await page.fill('#ad-announce', '  Restart at 20:00  ');
  await page.click('#ad-announce-btn');
  await waitText(page, 'admin-note', 'Done.');
  assert.deepEqual(await adminActions(), [{ action: 'announce', text: 'Restart at 20:00' }]);
  assert.equal(await page.inputValue('#ad-announce'), '');

  await env.control('POST', '/state/admin', { queue: ['forbidden'] });
  await page.fill('#ad-announce', 'Second one');
  await page.click('#ad-announce-btn');
  await waitText(page, 'admin-note', 'Admins only.');
  assert.equal(await page.inputValue('#ad-announce'), 'Second one');
  assert.equal(await disabled(page, 'ad-announce-btn'), false);

  await env.control('POST', '/fault', { route: 'POST /admin', kind: 'slow', delayMs: 30000 });
  await page.click('#ad-announce-btn');
  assert.equal(await disabled(page, 'ad-announce-btn'), true);
  await poll(async () => (await adminActions()).length === 3);
  await page.clock.runFor(8000);
  assert.equal(await disabled(page, 'ad-announce-btn'), true);
  await page.clock.runFor(7000);
  await waitText(page, 'admin-note', 'Could not reach the server.');
  assert.equal(await page.inputValue('#ad-announce'), 'Second one');
});

test('the server commands send their action; the list reloads every 15000 ms on the view', async () => {
  const page = await openAdmin();
  await env.control('DELETE', '/log');
  await page.click('[data-act="save"]');
  await waitText(page, 'admin-note', 'Done.');
  await env.control('POST', '/state/admin', { queue: ['down'] });
  await page.click('[data-act="wipecorpses"]');
  await waitText(page, 'admin-note', 'Could not reach the server.');
  assert.deepEqual(await adminActions(), [{ action: 'save' }, { action: 'wipecorpses' }]);

  await env.control('POST', '/state/admin', { players: [] });
  await page.clock.runFor(15000);
  await waitText(page, 'ad-players', 'Nobody online.');
});

// The rows as the administrator sees them: each player's message and the row's place in the view
// (however far the view is scrolled).
const rowsOnScreen = (page) =>
  page.evaluate(() => {
    const view = document.getElementById('view-admin').getBoundingClientRect().top;
    return [...document.querySelectorAll('#ad-players li')].map((li) => ({
      id: li.querySelector('input')?.dataset.player,
      typed: li.querySelector('input')?.value,
      top: Math.round(li.getBoundingClientRect().top - view),
    }));
  });

test('a rebuild of the list keeps what is typed, the focus and the caret; a note never moves the rows', async () => {
  const page = await openAdmin();
  const everyone = (await env.control('GET', '/state/admin')).players;
  const bold = '76561198112233445';
  const nomad = '76561198365870124';
  await page.fill(`#dm-${nomad}`, 'meet at the lake');
  await page.fill(`#dm-${bold}`, 'come north');
  await page.focus(`#dm-${bold}`);
  await page.evaluate((id) => document.getElementById(`dm-${id}`).setSelectionRange(2, 5), bold);

  // The timer's rebuild, with one of the two players gone.
  await env.control('POST', '/state/admin', {
    players: [
      { id: bold, name: 'Bold_Rex', inGame: true },
      { id: '76561198200456781', name: 'Саруул', inGame: false },
    ],
  });
  await page.clock.runFor(15000);
  await waitText(page, 'ad-count', '· 2');
  assert.deepEqual(
    (await rowsOnScreen(page)).map((r) => [r.id, r.typed]),
    [
      [bold, 'come north'],
      ['76561198200456781', ''],
    ],
  );
  assert.deepEqual(
    await page.evaluate(() => [
      document.activeElement.id,
      document.activeElement.selectionStart,
      document.activeElement.selectionEnd,
    ]),
    [`dm-${bold}`, 2, 5],
  );
  await page.keyboard.type('X');
  assert.equal(await page.inputValue(`#dm-${bold}`), 'coXnorth');

  // An action's note appears above the list and every row stays where it was, at both sizes.
  await env.control('POST', '/state/admin', { players: everyone });
  await page.click('#admin-refresh');
  await waitText(page, 'ad-count', '· 6');
  for (const [width, height] of [
    [1100, 700],
    [900, 600],
  ]) {
    await page.setViewportSize({ width, height });
    await page.evaluate(() => {
      document.getElementById('admin-note').hidden = true;
    });
    const still = (await rowsOnScreen(page)).map((r) => r.top);
    await env.control('POST', '/state/admin', {
      queue: [{ result: 'a-result-code-that-is-far-longer-than-any-line-of-the-view-can-hold-'.repeat(3) }],
    });
    await page.click('#ad-players li:nth-child(2) button:text-is("Bring")');
    await waitText(page, 'admin-note', /^Failed \(a-result/);
    assert.deepEqual(
      (await rowsOnScreen(page)).map((r) => r.top),
      still,
      `${width}×${height}`,
    );
  }
});

test('the search field filters the players by name or Steam ID as it is typed, past the first 200', async () => {
  const page = await openAdmin();
  assert.deepEqual(
    await page.evaluate(() => [
      document.getElementById('ad-search').type,
      document.getElementById('ad-search').getAttribute('aria-label'),
    ]),
    ['search', 'Find a player'],
  );
  const names = () =>
    page.evaluate(() => [...document.querySelectorAll('#ad-players .ap-name')].map((n) => n.firstChild.textContent));
  await page.fill('#ad-search', 'rex');
  assert.deepEqual(await names(), ['Bold_Rex']);
  await page.fill('#ad-search', '7656119902');
  assert.deepEqual(await names(), ['tsetse.gg']);
  await page.fill('#ad-search', 'nobody by this name');
  assert.equal(await text(page, 'ad-players'), 'No player found.');
  await page.fill('#ad-search', '');
  assert.equal((await names()).length, 6);

  await env.control('POST', '/long', { list: 'players', count: 1000 });
  await page.click('#admin-refresh');
  await waitText(page, 'ad-count', '· 1000');
  const last = await env.control('GET', '/state/admin').then((a) => a.players.at(-1));
  await page.fill('#ad-search', last.id);
  assert.deepEqual(await names(), [last.name || '?']);
});
