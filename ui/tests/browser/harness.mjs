// Runs the launcher page in Chromium against the development website, with a fake
// host bridge in place of the launcher and Playwright's clock in place of real time.
import { fileURLToPath } from 'node:url';
import { startDevsite } from '../../../devsite/server.mjs';
import { launchChromium } from './chromium.mjs';
import { startStaticServer } from './static-server.mjs';
import { startWindowsPageServer } from './windows-page-server.mjs';

const VOICE_DOUBLE = fileURLToPath(new URL('./fixtures/voice-double.js', import.meta.url));
const KIT_DOUBLE = fileURLToPath(new URL('./fixtures/voice/livekit-double.js', import.meta.url));

// What the fake host answers when a test sets nothing: every command succeeds at once,
// no update is on offer, and an install never returns (a started installer ends the
// launcher).
const DEFAULT_ANSWERS = {
  check_update: { value: null },
  install_update: { hang: true },
};

// Runs in the page before any of its scripts. Every call is recorded in window.__host;
// answers come from window.__host.answers, which the test may change at any time. With
// `webview` the host is reached as on Windows: the page's own bridge script talks to a double of
// WebView2's window.chrome.webview; otherwise window.zorvHost itself is the double.
function fakeHost({ site, answers, seed, seedKey, storageFails, bridge, webview }) {
  // What the page's policy refused (inline scripts or styles, foreign sources).
  window.__violations = [];
  // The website requests the page made, as routes ("GET /status"), and those whose answer the
  // page has taken: read, or left unread once the code that received it has run on.
  window.__asked = [];
  window.__answered = [];
  const send = window.fetch;
  const nextTask = (then) => {
    const channel = new MessageChannel();
    channel.port1.onmessage = then;
    channel.port2.postMessage(null);
  };
  window.fetch = (url, options) => {
    const { pathname, search } = new URL(url, location.href);
    const route = `${options?.method ?? 'GET'} ${pathname.replace('/api/launcher', '')}`;
    window.__asked.push(route + search);
    const done = () => window.__answered.push(route);
    return send(url, options).then(
      (response) => {
        let reading = false;
        const read = response.json.bind(response);
        response.json = () => {
          reading = true;
          return read().finally(done);
        };
        nextTask(() => reading || done());
        return response;
      },
      (error) => {
        nextTask(done);
        throw error;
      },
    );
  };
  // The page's timers still pending, by id: an interval until it is cleared, a time-out until it
  // runs or is cleared.
  window.__timers = new Set();
  const timers = window.__timers;
  const {
    setTimeout: startTimeout,
    setInterval: startInterval,
    clearTimeout: stopTimeout,
    clearInterval: stopInterval,
  } = window;
  window.setTimeout = (run, ...rest) => {
    const id = startTimeout(
      (...args) => {
        timers.delete(id);
        run(...args);
      },
      ...rest,
    );
    timers.add(id);
    return id;
  };
  window.setInterval = (...args) => {
    const id = startInterval(...args);
    timers.add(id);
    return id;
  };
  window.clearTimeout = (id) => {
    timers.delete(id);
    stopTimeout(id);
  };
  window.clearInterval = (id) => {
    timers.delete(id);
    stopInterval(id);
  };
  document.addEventListener('securitypolicyviolation', (e) => {
    window.__violations.push(`${e.violatedDirective} ${e.blockedURI}`);
  });
  if (storageFails) {
    Object.defineProperty(window, 'localStorage', {
      configurable: true,
      get() {
        throw new DOMException('storage is disabled', 'SecurityError');
      },
    });
  } else if (!sessionStorage.getItem(seedKey)) {
    // Seeded once per test: a reload keeps what the page itself stored.
    sessionStorage.setItem(seedKey, '1');
    for (const [key, value] of Object.entries(seed)) localStorage.setItem(key, value);
  }
  if (!bridge) return;
  const host = { calls: [], order: [], handlers: {}, waiting: {}, answers: { site_url: { value: site }, ...answers } };
  window.__host = host;
  // One command call, answered as the test says: the value or the failure text it settles with.
  const call = (name, args) => {
    host.calls.push({ name, args });
    host.order.push(name);
    const answer = host.answers[name] ?? { value: null };
    if (answer.hang) return new Promise(() => {});
    if (answer.wait) return new Promise((resolve, reject) => (host.waiting[name] ??= []).push({ resolve, reject }));
    if (answer.error !== undefined) return Promise.reject(answer.error);
    return Promise.resolve(answer.value);
  };
  if (webview) {
    // As the Windows host: calls arrive as "ID CALL" texts; replies and events go back as JSON
    // web messages, each in a task of its own.
    const listeners = new Set();
    const post = (message) => {
      const data = JSON.parse(JSON.stringify(message));
      nextTask(() => listeners.forEach((listener) => listener({ data })));
    };
    window.chrome ??= {};
    window.chrome.webview = {
      postMessage(text) {
        const space = text.indexOf(' ');
        const reply = Number(text.slice(0, space));
        const { name, args } = JSON.parse(text.slice(space + 1));
        call(name, args).then(
          (value) => post({ reply, ok: true, value }),
          (failure) => post({ reply, ok: false, failure }),
        );
      },
      addEventListener(type, listener) {
        if (type === 'message') listeners.add(listener);
      },
      removeEventListener(type, listener) {
        if (type === 'message') listeners.delete(listener);
      },
    };
    host.emit = (event, payload) => post({ event, payload });
    return;
  }
  host.emit = (event, payload) => {
    for (const handler of host.handlers[event] ?? []) handler({ payload });
  };
  window.zorvHost = {
    invoke: call,
    listen(event, handler) {
      (host.handlers[event] ??= []).push(handler);
      host.order.push(`listen:${event}`);
      return Promise.resolve();
    },
  };
}

// One environment per test file: the website, the page server and one browser.
// voiceDouble: the page's voice module is a double; kitDouble: the LiveKit kit is (the page's own
// voice module then runs); windowsPage: the page is served and reaches the host as on Windows.
export async function startEnvironment({
  voiceDouble = false,
  kitDouble = false,
  windowsPage = false,
  browserFlags = [],
} = {}) {
  const devsite = await startDevsite({ port: 0, controlPort: 0, quiet: true });
  const extraFiles = {
    ...(voiceDouble ? { '/voice.js': VOICE_DOUBLE } : {}),
    ...(kitDouble ? { '/vendor/livekit-client.umd.js': KIT_DOUBLE } : {}),
  };
  const startPages = windowsPage ? startWindowsPageServer : startStaticServer;
  const pages = await startPages({ site: devsite.origin, extraFiles });
  const browser = await launchChromium(browserFlags);
  const contexts = new Set();

  async function control(method, path, body) {
    const res = await fetch(devsite.controlOrigin + path, {
      method,
      headers: body === undefined ? {} : { 'content-type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    if (!res.ok) throw new Error(`control ${method} ${path}: ${res.status} ${await res.text()}`);
    return res.json();
  }

  // Requests the page sent to the launcher API, as "METHOD /path" with their bodies.
  async function apiLog() {
    const log = await control('GET', '/log');
    return log
      .filter((r) => r.path.startsWith('/api/launcher/') && r.method !== 'OPTIONS')
      .map((r) => ({ ...r, route: `${r.method} ${r.path.slice('/api/launcher'.length)}` }));
  }

  // Opens the page in a fresh browser context.
  // token: true (a player session), "admin" (an administrator's), a text, or none.
  // storage: further localStorage entries; answers: fake host answers by command name;
  // time: the clock's start; width/height: the window size; bridge: false runs the page
  // as in a plain browser, without the host; permissions: further browser permissions of the
  // page's origin; policySite: on Windows, the policy names this development website instead;
  // init: functions that run in the page after the fake host and before the page's scripts (a
  // browser without some feature).
  async function open({
    token,
    storage = {},
    answers = {},
    storageFails = false,
    bridge = true,
    time,
    width = 1100,
    height = 700,
    reducedMotion = 'no-preference',
    ready = bridge,
    permissions = [],
    policySite,
    init = [],
  } = {}) {
    const seed = { ...storage };
    if (token === true || token === 'admin') {
      seed['zorv.token'] = (await control('POST', '/session', { admin: token === 'admin' })).token;
    } else if (typeof token === 'string') {
      seed['zorv.token'] = token;
    }
    const context = await browser.newContext({ viewport: { width, height }, reducedMotion });
    contexts.add(context);
    await context.grantPermissions(['clipboard-read', 'clipboard-write', ...permissions], { origin: pages.origin });
    const page = await context.newPage();
    page.errors = [];
    page.on('pageerror', (error) => page.errors.push(error.message));
    // What the page wrote to the console, as "type: text".
    page.consoleLines = [];
    page.on('console', (message) => page.consoleLines.push(`${message.type()}: ${message.text()}`));
    await pages.serve?.(page, { policySite });
    const start = time ?? Date.now();
    await page.clock.install({ time: start });
    // Time stands still until a test moves it.
    await page.clock.pauseAt(start + 1000);
    await page.addInitScript(fakeHost, {
      site: devsite.origin,
      answers: { ...DEFAULT_ANSWERS, ...answers },
      seed,
      seedKey: '__seeded',
      storageFails,
      bridge,
      webview: Boolean(pages.bridgeScript),
    });
    if (bridge && pages.bridgeScript) await page.addInitScript({ content: pages.bridgeScript });
    for (const script of init) await page.addInitScript(script);
    await page.goto(`${pages.origin}/`);
    if (ready) await started(page);
    return page;
  }

  // Closes every page a test opened.
  async function closePages() {
    for (const context of contexts) await context.close().catch(() => {});
    contexts.clear();
  }

  async function close() {
    await closePages();
    await browser.close();
    await pages.close();
    await devsite.close();
  }

  return { devsite, pages, browser, control, apiLog, open, closePages, close };
}

// ---- Reading and driving the page ----

// Calls `check` until it gives a truthy value, which it returns; fails with `what` after
// `timeout` ms of real time.
export async function poll(check, { timeout = 5000, what } = {}) {
  const deadline = Date.now() + timeout;
  let last;
  for (;;) {
    last = await check();
    if (last) return last;
    if (Date.now() > deadline)
      throw new Error(`timed out waiting for ${what ?? check.toString()} (last: ${JSON.stringify(last)})`);
    await new Promise((resolve) => setTimeout(resolve, 15));
  }
}

// Polls `fn` in the page until it returns a truthy value.
export function until(page, fn, arg, options = {}) {
  return poll(() => page.evaluate(fn, arg), { what: fn.toString(), ...options });
}

// Start-up has finished once the page asked for an update check (its last step but the timers).
// The website requests the page makes while `action` runs, as routes ("GET /status"), read in
// the page. Moving the clock far at once also runs each request's own time-out, which can cancel
// the request before it reaches the website, so the website's log cannot tell what was asked.
export async function askedDuring(page, action) {
  await page.evaluate(() => window.__asked.splice(0));
  await action();
  return page.evaluate(() => window.__asked.splice(0));
}

// Holds the next request of `route` ("POST /voice/token") until the test calls release(), which
// returns once the page has taken the answer. With `reach` "answer" the website answers at once
// and the answer waits on its way to the page; with "request" the request itself waits, so the
// website acts on it only at release. `asked` settles when the page has sent the request.
export async function holdAnswer(page, route, { reach = 'answer' } = {}) {
  const [method, path] = route.split(' ');
  const matches = (url) => new URL(url).pathname === `/api/launcher${path}`;
  let asked;
  let held;
  let taken = false;
  const request = new Promise((resolve) => (asked = resolve));
  const answer = new Promise((resolve) => (held = resolve));
  await page.route(matches, async (intercepted) => {
    if (taken || intercepted.request().method() !== method) return intercepted.fallback();
    taken = true;
    if (reach === 'request') {
      asked();
      await answer;
      return intercepted.continue();
    }
    const response = await intercepted.fetch();
    asked();
    await answer;
    await intercepted.fulfill({ response });
  });
  return { asked: request, release: () => afterAnswer(page, route, held) };
}

// Runs `action` and waits until the page has taken one more answer to `route` than before.
export async function afterAnswer(page, route, action) {
  const taken = () => page.evaluate((r) => window.__answered.filter((a) => a === r).length, route);
  const before = await taken();
  await action();
  await poll(async () => (await taken()) > before, { what: `the page to take an answer to ${route}` });
}

export function started(page) {
  return until(page, () => window.__host.calls.some((c) => c.name === 'check_update'), undefined, { what: 'start-up' });
}

export const text = (page, id) => page.evaluate((i) => document.getElementById(i).textContent, id);
export const hidden = (page, id) => page.evaluate((i) => document.getElementById(i).hidden, id);
export const disabled = (page, id) => page.evaluate((i) => document.getElementById(i).disabled, id);
export const classes = (page, id) => page.evaluate((i) => [...document.getElementById(i).classList], id);

// Waits until the element's text is `expected` (a text or a RegExp).
export async function waitText(page, id, expected, options = {}) {
  const pattern = expected instanceof RegExp ? { source: expected.source, flags: expected.flags } : null;
  await until(
    page,
    ([i, want, re]) => {
      const node = document.getElementById(i);
      if (!node) return false;
      return re ? new RegExp(re.source, re.flags).test(node.textContent) : node.textContent === want;
    },
    [id, pattern ? null : expected, pattern],
    { what: `#${id} to read ${expected}`, ...options },
  ).catch(async (error) => {
    const now = await page.evaluate((i) => document.getElementById(i)?.textContent, id);
    error.message += ` — #${id} reads ${JSON.stringify(now)}`;
    throw error;
  });
}

export function waitHidden(page, id, want = true) {
  return until(page, ([i, w]) => document.getElementById(i).hidden === w, [id, want], {
    what: `#${id} to be ${want ? 'hidden' : 'shown'}`,
  });
}

// Host commands the page called, optionally only those of one name.
export function hostCalls(page, name) {
  return page.evaluate((n) => window.__host.calls.filter((c) => !n || c.name === n), name);
}

export function setAnswer(page, name, answer) {
  return page.evaluate(
    ([n, a]) => {
      window.__host.answers[n] = a;
    },
    [name, answer],
  );
}

// Settles the oldest waiting call of a command set to { wait: true }: with a value, or
// with a failure text when `failure` is given.
export function release(page, name, value = null, failure) {
  return page.evaluate(
    ([n, v, f]) => {
      const call = window.__host.waiting[n].shift();
      if (f !== null) call.reject(f);
      else call.resolve(v);
    },
    [name, value, failure ?? null],
  );
}

// Delivers a host event to every handler the page subscribed, as the bridge does.
export function emit(page, event, payload) {
  return page.evaluate(([e, p]) => window.__host.emit(e, p), [event, payload]);
}

export function stored(page, key) {
  return page.evaluate((k) => localStorage.getItem(k), key);
}

export const nav = (page, view) => page.click(`.nav-item[data-view="${view}"]`);

// ---- Voice (with the voice module double) ----

// Room settings that make the website issue voice tokens; no media server is reached.
export const LIVEKIT = { url: 'ws://127.0.0.1:7880', key: 'devkey', secret: 'a-development-secret-of-32-chars' };

export async function joinVoice(page) {
  await nav(page, 'voice');
  await page.click('#voice-toggle');
  await waitText(page, 'voice-toggle', 'Leave Voice');
}

// What the page asked of its voice clients, as [operation, ...arguments].
export function voiceCalls(page) {
  return page.evaluate(() => window.__voice?.calls ?? []);
}

export function voicePlan(page, plan) {
  return page.evaluate((p) => {
    window.__voice ??= { clients: [], calls: [], plan: {}, finish: {} };
    Object.assign(window.__voice.plan, p);
  }, plan);
}

// The keys the page told the host to watch, in order (0: none).
export const pttKeys = async (page) => (await hostCalls(page, 'set_ptt_key')).map((c) => c.args.vk);

// Ends a voice client operation that the plan made wait.
export function finishVoice(page, operation) {
  return page.evaluate((op) => window.__voice.finish[op](), operation);
}
