// Time to draw the explored map of 1,000, 10,000 and 100,000 cells at device pixel ratio 2,
// with the page's own drawing code, against the same canvas work on a bare canvas.
//
//   node bench/map-draw.mjs [--redraws N]
//
// The real page (ui/) runs in Chromium against the development website, signed in, on the map
// view. One refresh (the map button) fetches /map and draws. A redraw is timed in the page from
// the moment the /map answer is parsed (the page reads it with Response.text and JSON.parse;
// the clock starts when JSON.parse returns for that very text) to the status line that the
// drawing sets last, and then to the end of a one-pixel read-back, which makes the canvas
// rasterize every queued operation: "js" is the script alone, "drawn" includes rasterizing.
// The baseline replays the very fillStyle/fillRect calls that the page made (recorded once
// in an untimed refresh) on a bare canvas of the same size in the same page, with the same
// sizing, transform and clear, so page / baseline is the page's own overhead over pure canvas work.
import { startPageBench } from './chromium-page.mjs';

const SIZES = [1000, 10000, 100000];
const WARM_UP = 3;
const FRAME_MS = 16;
const redraws = Number(process.argv[process.argv.indexOf('--redraws') + 1]) || 25;
const CELL = 10000;

// N cells of a round island around (0, 0), nearest first, with few hits on most cells and many on
// a few trails (deterministic, so every run draws the same picture).
function island(n) {
  const radius = Math.ceil(Math.sqrt(n / Math.PI)) + 2;
  const spots = [];
  for (let cy = -radius; cy <= radius; cy++) {
    for (let cx = -radius; cx <= radius; cx++) spots.push([cx, cy, cx * cx + cy * cy]);
  }
  spots.sort((a, b) => a[2] - b[2] || a[1] - b[1] || a[0] - b[0]);
  let seed = 42;
  const random = () => (seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648;
  return spots.slice(0, n).map(([cx, cy]) => {
    const trail = cx % 17 === 0 || cy % 23 === 0 || cx === cy;
    return [cx, cy, Math.floor((trail ? 400 : 6) * random() ** 2) + 1];
  });
}

// Runs in the page before its scripts: the launcher's bridge reduced to what the map needs,
// the session, and the timing hooks.
function prepare({ site, token }) {
  localStorage.setItem('zorv.token', token);
  localStorage.setItem('zorv.view', 'map');
  window.zorvHost = {
    invoke: (name) => (name === 'site_url' ? Promise.resolve(site) : Promise.reject('not in the launcher')),
    listen: () => Promise.resolve(),
  };

  const bench = { mapText: null, answerAt: null, done: null };
  window.__bench = bench;
  const text = Response.prototype.text;
  Response.prototype.text = function () {
    const isMap = new URL(this.url).pathname === '/api/launcher/map';
    return text.call(this).then((value) => {
      if (isMap) bench.mapText = value;
      return value;
    });
  };
  const parse = JSON.parse;
  JSON.parse = function (source, reviver) {
    const value = parse.call(JSON, source, reviver);
    if (bench.mapText !== null && source === bench.mapText) {
      bench.mapText = null;
      bench.answerAt = performance.now();
    }
    return value;
  };
  const content = Object.getOwnPropertyDescriptor(Node.prototype, 'textContent');
  Object.defineProperty(Node.prototype, 'textContent', {
    ...content,
    set(value) {
      content.set.call(this, value);
      if (this.id !== 'map-status' || bench.answerAt === null) return;
      const js = performance.now();
      document.getElementById('map-canvas').getContext('2d').getImageData(0, 0, 1, 1);
      const drawn = performance.now();
      const start = bench.answerAt;
      bench.answerAt = null;
      bench.done?.({ js: js - start, drawn: drawn - start, status: value });
    },
  });
}

// One refresh of the map view through its button; resolves with the page's timing.
const pageRedraw = (page) =>
  page.evaluate(
    () =>
      new Promise((resolve) => {
        window.__bench.done = resolve;
        document.querySelector('.nav-item[data-view="map"]').click();
      }),
  );

// Records the fillStyle and rectangle of every fillRect on the map canvas during one refresh.
async function recordFills(page) {
  await page.evaluate(() => {
    const proto = CanvasRenderingContext2D.prototype;
    const fillRect = proto.fillRect;
    const fills = [];
    window.__fills = fills;
    window.__restoreFillRect = () => (proto.fillRect = fillRect);
    proto.fillRect = function (x, y, w, h) {
      if (this.canvas.id === 'map-canvas') fills.push([this.fillStyle, x, y, w, h]);
      return fillRect.call(this, x, y, w, h);
    };
  });
  await pageRedraw(page);
  return page.evaluate(() => {
    window.__restoreFillRect();
    const map = document.getElementById('map-canvas');
    const bare = document.createElement('canvas');
    bare.style.position = 'fixed';
    bare.style.left = '-100000px';
    bare.style.width = `${map.clientWidth}px`;
    bare.style.height = `${map.clientHeight}px`;
    document.body.append(bare);
    window.__bare = { canvas: bare, width: map.clientWidth, height: map.clientHeight, fills: window.__fills };
    return { fills: window.__fills.length, surface: [map.width, map.height], css: [map.clientWidth, map.clientHeight] };
  });
}

// The recorded fills on the bare canvas, timed like the page's redraw.
const bareRedraw = (page) =>
  page.evaluate(() => {
    const { canvas, width, height, fills } = window.__bare;
    const ratio = window.devicePixelRatio || 1;
    const start = performance.now();
    canvas.width = Math.round(width * ratio);
    canvas.height = Math.round(height * ratio);
    const g = canvas.getContext('2d');
    g.setTransform(ratio, 0, 0, ratio, 0, 0);
    g.clearRect(0, 0, width, height);
    for (const [style, x, y, w, h] of fills) {
      g.fillStyle = style;
      g.fillRect(x, y, w, h);
    }
    const js = performance.now();
    g.getImageData(0, 0, 1, 1);
    return { js: js - start, drawn: performance.now() - start };
  });

// Lets the page paint and settle between timed redraws.
const nextFrames = (page) =>
  page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = sorted.length >> 1;
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
};
const stats = (values) => ({ median: median(values), min: Math.min(...values), max: Math.max(...values) });

async function benchSize({ browser, devsite, pages, control, n }) {
  const cells = island(n);
  const me = { status: 'ok', x: 5000, y: 5000, species: 'Allosaurus' };
  await control('POST', '/state/map', { picture: false, me, explored: { cell: CELL, cells: [] } });
  const { token } = await control('POST', '/session', {});

  const context = await browser.newContext({ viewport: { width: 1100, height: 700 }, deviceScaleFactor: 2 });
  try {
    // The control interface takes bodies up to 1 MiB, less than 100,000 cells need: the cells
    // go into the website's own /map answer on its way to the page. The page neither parses nor
    // draws an answer identical to the one it shows: each answer carries a field of its own
    // that the page does not read.
    let answers = 0;
    await context.route(`${devsite.origin}/api/launcher/map`, async (route) => {
      const response = await route.fetch();
      const answer = await response.json();
      if (answer?.explored) answer.explored.cells = cells;
      answer.benchAnswer = ++answers;
      await route.fulfill({ response, json: answer });
    });
    const page = await context.newPage();
    const errors = [];
    // Each distinct failure once, with the function it came from.
    page.on('pageerror', (error) => {
      const where =
        error.stack
          ?.split('\n')
          .find((line) => line.includes('.js:'))
          ?.trim() ?? '';
      const text = `${error.message} ${where}`.trim();
      if (!errors.includes(text)) errors.push(text);
    });
    await page.addInitScript(prepare, { site: devsite.origin, token });
    await page.goto(`${pages.origin}/`);
    const drawn = () => document.getElementById('map-status').textContent.startsWith('Island map');
    if (!(await page.waitForFunction(drawn, null, { timeout: 30000 }).catch(() => null))) {
      throw new Error(`the map was not drawn${errors.length ? `: ${errors.join('; ')}` : ''}`);
    }
    const shape = await recordFills(page);

    const timed = { page: [], bare: [] };
    for (let i = 0; i < WARM_UP + redraws; i++) {
      await nextFrames(page);
      const redraw = await pageRedraw(page);
      if (!redraw.status.startsWith('Island map')) throw new Error(`a refresh did not draw: ${redraw.status}`);
      await nextFrames(page);
      const bare = await bareRedraw(page);
      if (i < WARM_UP) continue;
      timed.page.push(redraw);
      timed.bare.push(bare);
    }
    if (errors.length) throw new Error(`${n} cells: ${errors.join('; ')}`);
    return { n, shape, timed };
  } finally {
    await context.close();
  }
}

async function main() {
  const env = await startPageBench();
  const { browser } = env;
  try {
    console.log(
      `Chromium ${browser.version()}, device pixel ratio 2, ${redraws} timed redraws each (${WARM_UP} warm-up)`,
    );
    console.log(
      'cells     fills  surface      page js  page drawn   bare js  bare drawn  ratio (drawn)  under one frame',
    );
    for (const n of SIZES) {
      let result;
      try {
        result = await benchSize({ ...env, n });
      } catch (error) {
        console.log(`${String(n).padEnd(8)}  failed: ${error.message}`);
        continue;
      }
      const { shape, timed } = result;
      const p = { js: stats(timed.page.map((t) => t.js)), drawn: stats(timed.page.map((t) => t.drawn)) };
      const b = { js: stats(timed.bare.map((t) => t.js)), drawn: stats(timed.bare.map((t) => t.drawn)) };
      const ms = (s) => `${s.median.toFixed(2)}`.padStart(9);
      console.log(
        `${String(n).padEnd(8)} ${String(shape.fills).padStart(6)}  ${shape.surface.join('x').padEnd(10)}` +
          ` ${ms(p.js)} ${ms(p.drawn)}  ${ms(b.js)} ${ms(b.drawn)}  ${(p.drawn.median / b.drawn.median).toFixed(2).padStart(13)}` +
          `  ${p.drawn.median < FRAME_MS ? 'yes' : 'NO'}`,
      );
      console.log(
        `         page drawn min-max ${p.drawn.min.toFixed(2)}-${p.drawn.max.toFixed(2)} ms,` +
          ` bare drawn min-max ${b.drawn.min.toFixed(2)}-${b.drawn.max.toFixed(2)} ms`,
      );
    }
  } finally {
    await env.close();
  }
}

await main();
