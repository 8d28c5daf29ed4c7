// How long the page's longest task lasts while it draws a list of 20,000 entries from the
// website, for every kind of list, against the same list 20 entries long.
//
//   node bench/long-lists.mjs [--count 20000] [--rounds 3]
//
// The real page (ui/) runs in Chromium against the development website, signed in (as an
// administrator) on the view that draws the list, and settles with the sample data. Then
// `POST /long` on the website's control interface makes the list `count` (or 20) entries long,
// and the view's own refresh control fetches and draws it. A PerformanceObserver collects the
// page's long tasks (over 50 ms) from that press until the list's element has changed and two
// frames and 100 ms have followed; the figure is the longest of them (0: none). long / short is
// what the length of the list costs the page; the target is no task over 300 ms. "parse" is
// how long JSON.parse alone takes over the same long answer in the same page: the floor for any
// page that reads the answer whole.
import { readFileSync } from 'node:fs';
import { loadavg } from 'node:os';

import { startPageBench } from './chromium-page.mjs';

const arg = (name, fallback) => Number(process.argv[process.argv.indexOf(name) + 1]) || fallback;
const COUNT = arg('--count', 20000);
const ROUNDS = arg('--rounds', 3);
const SHORT = 20;

// Each list (long-lists.json, which the WebKitGTK run reads too): the view that draws it, the
// element that changes when it is drawn, the control that fetches it again, and the request
// that brings it.
const LISTS = JSON.parse(readFileSync(new URL('./long-lists.json', import.meta.url), 'utf8'));

// Runs in the page before its scripts: the session, the view, a host that knows only the
// website's address, and the long-task record.
function prepare({ site, token, view }) {
  localStorage.setItem('zorv.token', token);
  localStorage.setItem('zorv.view', view);
  window.zorvHost = {
    invoke: (name) => (name === 'site_url' ? Promise.resolve(site) : Promise.reject('not in the launcher')),
    listen: () => Promise.resolve(),
  };
  window.__longTasks = [];
  new PerformanceObserver((list) => {
    for (const entry of list.getEntries()) window.__longTasks.push(entry.duration);
  }).observe({ type: 'longtask', buffered: true });
}

// Presses `press` and resolves with the longest task from then until `box` has changed and the
// page has drawn two frames.
function pressAndTime({ box, press }) {
  return new Promise((done) => {
    window.__longTasks = [];
    const changed = new MutationObserver(() => {
      changed.disconnect();
      requestAnimationFrame(() =>
        requestAnimationFrame(() => setTimeout(() => done(Math.max(0, ...window.__longTasks)), 100)),
      );
    });
    changed.observe(document.getElementById(box), { childList: true, characterData: true, subtree: true });
    document.querySelector(press).click();
  });
}

// How long JSON.parse takes over the answer of `path`, fetched in the page with the session.
async function parseTime({ site, token, path }) {
  const answer = await (
    await fetch(`${site}/api/launcher${path}`, { headers: { authorization: `Bearer ${token}` } })
  ).text();
  const start = performance.now();
  JSON.parse(answer);
  return performance.now() - start;
}

async function measure({ browser, devsite, pages, control }, kind, count) {
  await control('POST', '/reset');
  const { token } = await control('POST', '/session', { admin: true });
  const context = await browser.newContext({ viewport: { width: 1100, height: 700 } });
  try {
    const page = await context.newPage();
    await page.addInitScript(prepare, { site: devsite.origin, token, view: kind.view });
    await page.goto(`${pages.origin}/`);
    await page.waitForLoadState('networkidle');
    await page.waitForTimeout(500);
    await control('POST', '/long', { list: kind.list, count });
    const longest = await page.evaluate(pressAndTime, kind);
    return { longest, parse: await page.evaluate(parseTime, { site: devsite.origin, token, path: kind.path }) };
  } finally {
    await context.close();
  }
}

const median = (values) => [...values].sort((a, b) => a - b)[values.length >> 1];

async function main() {
  const env = await startPageBench();
  try {
    console.log(`longest task of the page, median of ${ROUNDS} rounds (ms; 0: none over 50 ms)`);
    console.log(`list        ${SHORT}  ${COUNT}  long/short  parse  worst of the long`);
    for (const kind of LISTS) {
      const short = [];
      const long = [];
      for (let i = 0; i < ROUNDS; i++) {
        short.push(await measure(env, kind, SHORT));
        long.push(await measure(env, kind, COUNT));
      }
      const [a, b] = [median(short.map((m) => m.longest)), median(long.map((m) => m.longest))];
      const parse = median(long.map((m) => m.parse));
      // A page without a long task counts as 50 ms, the threshold of one.
      const ratio = (Math.max(b, 50) / Math.max(a, 50)).toFixed(1);
      const worst = Math.max(...long.map((m) => m.longest)).toFixed(0);
      const load = loadavg()[0].toFixed(1);
      console.log(
        `${kind.list.padEnd(10)} ${a.toFixed(0).padStart(4)}  ${b.toFixed(0).padStart(5)}  ${ratio.padStart(10)}  ${parse.toFixed(0).padStart(5)}  ${worst.padStart(17)}  load ${load}`,
      );
    }
  } finally {
    await env.close();
  }
}

await main();
