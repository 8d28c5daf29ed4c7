// How the page's modules depend on one another: the rules a new module or command must keep.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, readdirSync } from 'node:fs';

const ROOT = new URL('../../../', import.meta.url);
const read = (path) => readFileSync(new URL(path, ROOT), 'utf8');

// Every page module, by its path under ui/.
const MODULES = [
  ...readdirSync(new URL('ui/', ROOT)).filter((name) => name.endsWith('.js')),
  ...readdirSync(new URL('ui/views/', ROOT))
    .filter((name) => name.endsWith('.js'))
    .map((name) => `views/${name}`),
];

const importsOf = (source) => [...source.matchAll(/^import\s[^;]*?from\s+'([^']+)'/gms)].map((m) => m[1]);

test('the modules are found and their imports read', () => {
  assert.ok(MODULES.includes('app.js') && MODULES.includes('views/home.js'));
  assert.deepEqual(importsOf("import { a,\n  b } from './x.js';\nimport * as y from '../y.js';"), [
    './x.js',
    '../y.js',
  ]);
});

test('no view imports another view', () => {
  for (const module of MODULES.filter((path) => path.startsWith('views/'))) {
    const views = importsOf(read(`ui/${module}`)).filter((path) => path.startsWith('./') || path.includes('/views/'));
    assert.deepEqual(views, [], module);
  }
});

test('only bridge.js reaches the host', () => {
  const reaching = MODULES.filter((module) => module !== 'bridge.js' && read(`ui/${module}`).includes('zorvHost'));
  assert.deepEqual(reaching, []);
});

test("bridge.js offers exactly the host's commands, and docs/bridge.md lists each", () => {
  const table = read('host/src/commands.cpp');
  const commands = [...table.matchAll(/Command\{"([a-z_]+)"/g)].map((m) => m[1]).sort();
  assert.ok(commands.length > 0);
  const offered = [...read('ui/bridge.js').matchAll(/invoke\('([a-z_]+)'/g)].map((m) => m[1]).sort();
  assert.deepEqual(offered, commands);
  const doc = read('docs/bridge.md');
  for (const name of commands) assert.ok(doc.includes(`| \`${name}\` |`), name);
});

test('bridge.js listens to exactly the events the host emits, and docs/bridge.md lists each', () => {
  const sources = readdirSync(new URL('host/src/', ROOT), { recursive: true })
    .filter((path) => path.endsWith('.cpp'))
    .map((path) => read(`host/src/${path}`));
  const emitted = [
    ...new Set(sources.flatMap((source) => [...source.matchAll(/emit\("([a-z-]+)"/g)].map((m) => m[1]))),
  ];
  emitted.sort();
  assert.ok(emitted.length > 0);
  const heard = [...read('ui/bridge.js').matchAll(/listen\('([a-z-]+)'/g)].map((m) => m[1]).sort();
  assert.deepEqual(heard, emitted);
  const doc = read('docs/bridge.md');
  for (const name of emitted) assert.ok(doc.includes(`| \`${name}\` |`), name);
});
