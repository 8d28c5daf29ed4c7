// The map view: the picture with the player's marker, or the drawn explored island.
import { test, after, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { startEnvironment, poll, until, text, hidden, waitText } from './harness.mjs';

const env = await startEnvironment();
after(() => env.close());
afterEach(() => env.closePages());

async function openMap(patch, token = true) {
  await env.control('POST', '/reset');
  if (patch) await env.control('POST', '/state/map', patch);
  const page = await env.open({ token, storage: { 'zorv.view': 'map' } });
  await until(page, () => document.getElementById('map-status').textContent !== 'Loading');
  return page;
}

test('signed out, the map asks to sign in and fetches nothing', async () => {
  await env.control('POST', '/reset');
  const page = await env.open({ storage: { 'zorv.view': 'map' } });
  await waitText(page, 'map-status', 'Sign in with Steam to see your own position. Other players are never shown.');
  assert.equal(await hidden(page, 'map-box'), true);
  assert.ok(!(await env.apiLog()).some((r) => r.route === 'GET /map'));
});

test('the marker sits at its fraction of the picture and says what it shows', async () => {
  const at = Date.UTC(2026, 9, 2, 19, 5);
  const cases = [
    {
      me: { status: 'ok', u: 0.25, v: 0.75, species: 'Allosaurus' },
      marker: true,
      last: false,
      label: 'Allosaurus',
      status: 'Your position, refreshed every few seconds. Other players are never shown.',
    },
    {
      me: { status: 'last', u: 0.5, v: 0.1, species: 'Triceratops', at },
      marker: true,
      last: true,
      label: 'Last seen · Triceratops',
      status: 'Where you logged out (Oct 3 · 03:05). Your live position shows while you play.',
    },
    {
      me: { status: 'last', u: 0.5, v: 0.1, species: null, at: null },
      marker: true,
      last: true,
      label: 'Last seen',
      status: 'Where you logged out. Your live position shows while you play.',
    },
    { me: { status: 'outside', u: null, v: null }, marker: false, status: 'Your position is outside the map picture.' },
    { me: { status: 'offline' }, marker: false, status: 'Your position appears here while you play on the server.' },
  ];
  for (const c of cases) {
    const page = await openMap({ picture: true, me: c.me });
    await waitText(page, 'map-status', c.status);
    await until(
      page,
      () => document.getElementById('map-img').complete && document.getElementById('map-img').naturalWidth > 0,
    );
    assert.equal(await hidden(page, 'map-box'), false);
    assert.equal(await hidden(page, 'map-canvas'), true);
    assert.equal(await hidden(page, 'marker'), !c.marker, c.me.status);
    if (c.marker) {
      const spot = await page.evaluate(() => {
        const img = document.getElementById('map-img').getBoundingClientRect();
        const m = document.getElementById('marker').getBoundingClientRect();
        return { u: (m.left + m.width / 2 - img.left) / img.width, v: (m.top + m.height / 2 - img.top) / img.height };
      });
      assert.ok(Math.abs(spot.u - c.me.u) < 0.01 && Math.abs(spot.v - c.me.v) < 0.01, JSON.stringify(spot));
      assert.equal(
        (await page.evaluate(() => [...document.getElementById('marker').classList])).includes('last'),
        c.last,
      );
      assert.equal(await text(page, 'marker-label'), c.label);
    }
    await env.closePages();
  }
});

test('the same picture is loaded once across refreshes; a failed refresh only changes the line', async () => {
  const page = await openMap({ picture: true });
  const pictureLoads = async () =>
    (await env.control('GET', '/log')).filter((r) => r.path.startsWith('/img/map')).length;
  await poll(async () => (await pictureLoads()) === 1);
  const before = await page.evaluate(() => document.getElementById('marker').style.left);
  await env.control('POST', '/state/map', { me: { u: 0.9 } });
  await page.clock.runFor(5000);
  await until(page, () => document.getElementById('marker').style.left === '90%');
  await page.clock.runFor(5000);
  await poll(async () => (await env.apiLog()).filter((r) => r.route === 'GET /map').length >= 3);
  assert.notEqual(before, '90%');
  assert.equal(await pictureLoads(), 1);

  await env.control('POST', '/fault', { route: 'GET /map', kind: 'status', status: 500 });
  await page.clock.runFor(5000);
  await waitText(page, 'map-status', 'Could not reach the server.');
  assert.equal(await hidden(page, 'map-box'), false);
  assert.equal(await hidden(page, 'marker'), false);
});

// Reads back the canvas: the colour at a CSS pixel, and whether anything is drawn in a strip.
const pixel = (page, x, y) =>
  page.evaluate(
    ([px, py]) => {
      const canvas = document.getElementById('map-canvas');
      const ratio = canvas.width / canvas.clientWidth;
      return [...canvas.getContext('2d').getImageData(Math.round(px * ratio), Math.round(py * ratio), 1, 1).data];
    },
    [x, y],
  );
const size = (page) =>
  page.evaluate(() => {
    const c = document.getElementById('map-canvas');
    return { width: c.clientWidth, height: c.clientHeight, surface: [c.width, c.height] };
  });
const inkBetween = (page, y0, y1) =>
  page.evaluate(
    ([a, b]) => {
      const canvas = document.getElementById('map-canvas');
      const data = canvas.getContext('2d').getImageData(0, a, canvas.width, b - a).data;
      for (let i = 3; i < data.length; i += 4) if (data[i]) return true;
      return false;
    },
    [y0, y1],
  );

test('without a picture the explored cells are drawn, shaded by how busy they are', async () => {
  // Two cells far apart, so each square is large: (0,0) with 99 hits, (9,0) with 9.
  const page = await openMap({
    picture: false,
    me: { status: 'last' },
    explored: {
      cell: 10000,
      cells: [
        [0, 0, 99],
        [9, 0, 9],
      ],
    },
  });
  await waitText(
    page,
    'map-status',
    'Island map from where players have been (2 areas). Join with a dinosaur to see your position. Other players are never shown.',
  );
  assert.equal(await hidden(page, 'map-canvas'), false);
  assert.equal(await hidden(page, 'map-box'), true);
  const { width, height, surface } = await size(page);
  assert.deepEqual(surface, [Math.round(width), Math.round(height)]);
  assert.ok(height >= 360);

  // The view spans x 0..100000 world units; cell (9,0) starts at 90% of it.
  const scale = Math.min((width - 48) / 100000, (height - 48) / 10000);
  const ox = (width - 100000 * scale) / 2;
  const oy = (height - 10000 * scale) / 2;
  const quiet = await pixel(page, ox + 95000 * scale, oy + 5000 * scale);
  const busiest = await pixel(page, ox + 5000 * scale, oy + 5000 * scale);
  const near = (got, want) => got.every((v, i) => Math.abs(v - want[i]) <= 3);
  assert.ok(near(quiet, [156, 149, 92, Math.round(255 * 0.6498)]), `quiet cell ${quiet}`);
  assert.ok(near(busiest, [242, 187, 103, Math.round(255 * 0.95)]), `busiest cell ${busiest}`);
});

test('the scale bar is drawn only while one kilometre fits between 20 px and half the width', async () => {
  const cases = [
    {
      name: '1 km is a third of the view',
      cells: [
        [0, 0, 1],
        [29, 0, 1],
      ],
      bar: true,
    },
    {
      name: '1 km is wider than half the view',
      cells: [
        [0, 0, 1],
        [9, 0, 1],
      ],
      bar: false,
    },
    {
      name: '1 km is under 20 px',
      cells: [
        [0, 0, 1],
        [999, 0, 1],
      ],
      bar: false,
    },
  ];
  for (const c of cases) {
    const page = await openMap({ picture: false, me: null, explored: { cell: 10000, cells: c.cells } });
    await waitText(page, 'map-status', /^Island map/);
    const { height } = await size(page);
    const ratio = await page.evaluate(() => window.devicePixelRatio || 1);
    // The bar and its label live in the bottom 40 px, below every cell of a one-row island.
    assert.equal(
      await inkBetween(page, Math.round((height - 36) * ratio), Math.round((height - 14) * ratio)),
      c.bar,
      c.name,
    );
    await env.closePages();
  }
});

test('a live position is a gold dot; with nothing known the view says how the map builds up', async () => {
  const live = await openMap({
    picture: false,
    me: { status: 'ok', x: 55000, y: 5000, species: 'Allosaurus' },
    explored: null,
  });
  await waitText(
    live,
    'map-status',
    'Island map from where players have been (0 areas). Your position is the gold dot. Other players are never shown.',
  );
  const { width, height } = await size(live);
  assert.deepEqual((await pixel(live, width / 2, height / 2)).slice(0, 3), [242, 187, 103]);

  const empty = await openMap({ picture: false, me: { status: 'down' }, explored: { cells: [] } });
  await waitText(empty, 'map-status', 'The island map builds up from where players go. It fills in as people play.');
  assert.equal(await hidden(empty, 'map-canvas'), false);

  const down = await openMap({ picture: false, me: { status: 'down' }, explored: { cell: 10000, cells: [[0, 0, 3]] } });
  await waitText(
    down,
    'map-status',
    'Island map from where players have been (1 areas). Could not reach the server. Other players are never shown.',
  );
});

test('an unchanged map is not drawn again; a changed one or a resized canvas is', async () => {
  const page = await openMap({
    picture: false,
    me: null,
    explored: {
      cell: 10000,
      cells: [
        [0, 0, 3],
        [9, 0, 1],
      ],
    },
  });
  await waitText(page, 'map-status', /^Island map/);
  // Counts the canvas's redraws: each one sets its surface size, which clears it.
  await page.evaluate(() => {
    const canvas = document.getElementById('map-canvas');
    const surface = Object.getOwnPropertyDescriptor(HTMLCanvasElement.prototype, 'width');
    window.redraws = 0;
    Object.defineProperty(canvas, 'width', {
      get() {
        return surface.get.call(this);
      },
      set(value) {
        window.redraws += 1;
        surface.set.call(this, value);
      },
    });
  });
  const redraws = () => page.evaluate(() => window.redraws);
  const mapLoads = async () => (await env.apiLog()).filter((r) => r.route === 'GET /map').length;
  const loadsBefore = await mapLoads();
  await page.clock.runFor(5000);
  await page.clock.runFor(5000);
  await poll(async () => (await mapLoads()) >= loadsBefore + 2);
  assert.equal(await redraws(), 0, 'the same answer twice');

  await env.control('POST', '/state/map', {
    explored: {
      cell: 10000,
      cells: [
        [0, 0, 3],
        [9, 0, 5],
      ],
    },
  });
  await page.clock.runFor(5000);
  await until(page, () => window.redraws > 0);
  const afterChange = await redraws();

  await page.setViewportSize({ width: 1300, height: 800 });
  await page.clock.runFor(5000);
  await until(page, (before) => window.redraws > before, afterChange);
});
