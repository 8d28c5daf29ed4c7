// Writes screenshots of the page's states that a person looks at: a failed game start, a website
// out of reach, counts before their answer, the admin list with a note, the QPay invoice, the
// update overlay and a failed update with its notes, an ended session, the wait for the browser,
// and oversized website values. Each at 900×600 and 1100×700. Not a test: nothing is asserted.
//
//   node ui/tests/browser/screenshot-states.mjs [folder]     (default: /tmp/zorv-screenshots)
import { mkdir } from 'node:fs/promises';
import { join } from 'node:path';
import { emit, holdAnswer, nav, startEnvironment, until, waitHidden, waitText } from './harness.mjs';

const folder = process.argv[2] ?? '/tmp/zorv-screenshots';
const LONG = 'Pachycephalosaurus'.repeat(6);
const NOTES = Array.from({ length: 8 }, (_, i) => `Change number ${i + 1}: smoother voice and a faster map.`).join(
  '\n',
);
const SIZES = [
  [900, 600],
  [1100, 700],
];

const signedIn = (page) => until(page, () => !document.getElementById('who').hidden);

// Each state: how to open the page, and how to bring it into the state.
const STATES = {
  'play-failed': {
    open: { answers: { play: { error: 'no program for the link' } } },
    async show(page) {
      await page.click('#play');
      await waitText(page, 'join-title', 'Steam did not start');
    },
  },
  'website-unreachable': {
    async before(env) {
      await env.control('POST', '/fault', { route: 'GET /status', kind: 'down' });
    },
    async show(page) {
      await waitHidden(page, 'offline-bar', false);
    },
  },
  'counts-before-answer': {
    async show(page, env) {
      await holdAnswer(page, 'GET /me');
      await holdAnswer(page, 'GET /dino');
      await page.click('#login');
      const { code } = await env.control('POST', '/code', {});
      await emit(page, 'login-result', { code, error: null });
      await nav(page, 'storage').catch(() => {});
    },
  },
  'admin-note': {
    open: { token: 'admin', storage: { 'zorv.view': 'admin' } },
    async show(page, env) {
      await until(page, () => document.querySelector('#ad-players .ap-name'));
      await page.fill('#ad-players li:nth-child(2) input', 'come north');
      await env.control('POST', '/state/admin', { queue: ['blocked'] });
      await page.click('#ad-players li:nth-child(3) button:text-is("Bring")');
      await waitText(page, 'admin-note', /No free spot/);
      await page.fill('#ad-search', 'o');
    },
  },
  'qpay-invoice': {
    open: { token: true },
    async show(page) {
      await signedIn(page);
      await nav(page, 'shop');
      await page.locator('#vip-list button').first().click();
      await waitText(page, 'pay-status', 'Waiting for payment…');
    },
  },
  'update-overlay': {
    open: { answers: { check_update: { value: { version: '0.5.0', notes: NOTES } }, install_update: { hang: true } } },
    async show(page) {
      await waitHidden(page, 'update-overlay', false);
    },
  },
  'update-failed': {
    open: {
      answers: {
        check_update: { value: { version: '0.5.0', notes: NOTES } },
        install_update: { error: 'signature: the package does not match its signature' },
      },
    },
    async show(page) {
      await waitHidden(page, 'pending-notes', false);
    },
  },
  'session-ended': {
    open: { token: true },
    async show(page, env) {
      await signedIn(page);
      await env.control('POST', '/fault', { route: 'GET /me', kind: 'status', status: 401, times: 1 });
      await page.click('#refresh');
      await waitText(page, 'login-note', 'Your session ended. Sign in again.');
    },
  },
  'sign-in-waiting': {
    async show(page) {
      await page.click('#login');
      await waitHidden(page, 'login-again', false);
    },
  },
  'oversized-values': {
    async before(env) {
      await env.control('POST', '/state/status', { server: { name: LONG, online: 1e308 } });
      await env.control('POST', '/state/me', {
        user: { name: LONG },
        player: { dino: { species: LONG } },
        points: {
          balance: 1e308,
          daily: -1e308,
          history: [{ reason: LONG, at: new Date().toISOString(), delta: -1e308 }],
        },
      });
    },
    open: { token: true, storage: { 'zorv.view': 'daily' } },
    async show(page) {
      await signedIn(page);
    },
  },
};

const env = await startEnvironment();
try {
  await mkdir(folder, { recursive: true });
  for (const [name, state] of Object.entries(STATES)) {
    for (const [width, height] of SIZES) {
      await env.control('POST', '/reset');
      await state.before?.(env);
      const page = await env.open({ ...state.open, width, height });
      await state.show(page, env);
      const file = join(folder, `${name}-${width}x${height}.png`);
      await page.screenshot({ path: file });
      console.log(file);
      await env.closePages();
    }
  }
} finally {
  await env.close();
}
