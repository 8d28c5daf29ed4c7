#!/usr/bin/env node
// End to end through the DevTools protocol: Playwright connects to a running web view
// (connectOverCDP), signs in against the development website as a player's browser would, and
// opens every view of the page, checking each one's heading and what it shows from the website.
//
//   node e2e/windows/views.mjs [--launcher PROGRAM] [--screenshots DIR]
//
// --launcher: the Windows launcher's developer build (zorv-launcher.exe, WebView2Loader.dll
//   beside it) on its real WebView2 runtime, with the development website on localhost:3262,
//   where a developer build looks for it. Without it, the stand-in here: Debian's Chromium
//   showing the page as the Windows build serves it (stand-in.mjs), so the walk itself is tested
//   on every run of our tests.
// --screenshots: writes a picture of each view into DIR.
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import path from 'node:path';
import { parseArgs } from 'node:util';
import { chromium } from 'playwright-core';
import { startDevsite } from '../../devsite/server.mjs';
import { nav, poll, waitText } from '../../ui/tests/browser/harness.mjs';
import { startLauncher } from './launcher.mjs';
import { startStandIn } from './stand-in.mjs';

const ORIGIN = 'https://zorv.localhost';
// What a developer build's page looks for.
const DEVELOPMENT_SITE_PORT = 3262;
// Real start-ups and a real browser's round trips: far longer than any step takes.
const STEP_TIMEOUT = 30000;

// Each view of the navigation: its heading (the map has none; home greets the player), one value
// the website's sample data puts there, and a picture from the website that it must draw.
const VIEWS = [
  { view: 'home', heading: 'Temuujin_MN', content: ['st-points', '12,345'] },
  { view: 'daily', heading: 'Claim your daily bonus', content: ['dl-reward', '+50 Points'] },
  { view: 'storage', heading: 'Dinosaur Storage', content: ['sg-slots', '2/3'] },
  { view: 'map', heading: null, content: ['marker-label', 'Allosaurus'], picture: '#map-img' },
  { view: 'shop', heading: 'Growth Packages', content: ['vip-current', /^Your package: Gold · \+50% growth/] },
  { view: 'voice', heading: 'Proximity Voice', content: ['voice-state', 'Off'] },
  { view: 'admin', heading: 'Server Control', content: ['ad-count', '· 6'] },
];

// Waits until the element is shown (its hidden attribute cleared).
function waitShown(page, id) {
  return poll(() => page.evaluate((i) => document.getElementById(i)?.hidden === false, id), {
    timeout: STEP_TIMEOUT,
    what: `#${id} to be shown`,
  });
}

async function control(site, method, route) {
  const answer = await fetch(site.controlOrigin + route, { method });
  if (!answer.ok) throw new Error(`control ${method} ${route}: ${answer.status}`);
  return answer.json();
}

// The link page's Approve form, submitted as a browser submits it; the website's redirect leads
// to the launcher's listener.
async function approveLikeABrowser(link) {
  const page = await (await fetch(link)).text();
  const form = /<form method="get" action="([^"]+)">([\s\S]*?)<\/form>/.exec(page);
  assert.ok(form, `the link page has its Approve form:\n${page}`);
  const hidden = /<input type="hidden" name="([^"]+)" value="([^"]*)">/g;
  const fields = [...form[2].matchAll(hidden)].map((input) => [input[1], input[2]]);
  const approve = new URL(form[1], link);
  approve.search = new URLSearchParams(fields).toString();
  const answer = await fetch(approve);
  assert.equal(answer.status, 200, `the launcher's listener answers the browser (${answer.url})`);
}

async function signIn(page, site) {
  await control(site, 'DELETE', '/log');
  await waitShown(page, 'login');
  await page.click('#login');
  // The launcher opened the link in the player's browser, which asked the website for it.
  const opened = await poll(
    async () =>
      (await control(site, 'GET', '/log')).find((r) => r.method === 'GET' && r.path.startsWith('/launcher/link?')),
    { timeout: STEP_TIMEOUT, what: 'the browser to open the sign-in link' },
  );
  await approveLikeABrowser(new URL(opened.path, site.origin));
  await waitText(page, 'user-name', 'Temuujin_MN', { timeout: STEP_TIMEOUT });
}

async function walk(page, screenshots) {
  const shown = await page.evaluate(() => [...document.querySelectorAll('.nav-item')].map((b) => b.dataset.view));
  assert.deepEqual(
    shown,
    VIEWS.map((v) => v.view),
    'the walk knows every view of the navigation',
  );
  for (const { view, heading, content, picture } of VIEWS) {
    await nav(page, view);
    await waitShown(page, `view-${view}`);
    if (heading) {
      const headings = await page.evaluate(
        (v) => [...document.querySelectorAll(`#view-${v} h1`)].map((h) => h.textContent.trim()),
        view,
      );
      assert.ok(headings.includes(heading), `${view}: heading "${heading}" in ${JSON.stringify(headings)}`);
    }
    await waitText(page, ...content, { timeout: STEP_TIMEOUT });
    if (picture) {
      await poll(() => page.evaluate((p) => document.querySelector(p).naturalWidth > 0, picture), {
        timeout: STEP_TIMEOUT,
        what: `${view}: the picture ${picture}`,
      });
    }
    if (screenshots) await page.screenshot({ path: path.join(screenshots, `${view}.png`) });
    console.log(`ok ${view}`);
  }
}

async function main() {
  const { values } = parseArgs({ options: { launcher: { type: 'string' }, screenshots: { type: 'string' } } });
  if (values.screenshots) mkdirSync(values.screenshots, { recursive: true });
  let site;
  let target;
  if (values.launcher) {
    site = await startDevsite({ port: DEVELOPMENT_SITE_PORT, controlPort: 0, quiet: true });
    target = await startLauncher(values.launcher);
  } else {
    target = await startStandIn();
    site = target.devsite;
  }
  const browser = await chromium.connectOverCDP(target.endpoint);
  try {
    const page = await poll(
      () =>
        browser
          .contexts()
          .flatMap((c) => c.pages())
          .find((p) => p.url().startsWith(ORIGIN)),
      {
        timeout: STEP_TIMEOUT,
        what: 'the launcher page in the web view',
      },
    );
    const errors = [];
    page.on('pageerror', (error) => errors.push(error.message));
    await signIn(page, site);
    console.log('ok signed in');
    await walk(page, values.screenshots);
    assert.deepEqual(errors, [], 'the page threw nothing');
    console.log(`every view opened (${values.launcher ? 'the Windows launcher' : 'the stand-in in Chromium'})`);
  } finally {
    await browser.close();
    await target.close();
    if (values.launcher) await site.close();
  }
}

await main();
