import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { test } from 'node:test';
import { REQUEST_BODIES } from '../api-checks.mjs';
import { CONTRACT, SCHEMA_FILES, problems } from '../contract.mjs';

const read = (path) => readFileSync(new URL(`../../${path}`, import.meta.url), 'utf8');

// The example answers and requests of the document: fenced blocks whose info string is
// "json" followed by the schema they follow.
const EXAMPLES = [...read('docs/website-contract.md').matchAll(/^```json (\S+)\n([\s\S]*?)^```$/gm)].map(([, schema, text]) => ({ schema, text }));

test('every example in the website contract fits its schema', () => {
  assert.ok(EXAMPLES.length > 0);
  for (const { schema, text } of EXAMPLES) {
    assert.ok(SCHEMA_FILES.includes(schema), `no schema ${schema}`);
    assert.deepEqual(problems(schema, JSON.parse(text)), [], `${schema}: ${text}`);
  }
});

test('every schema the exchanges name has an example in the document', () => {
  const named = new Set([...CONTRACT.exchanges, CONTRACT.manifest].flatMap((e) => [e.request, ...Object.values(e.answers)]).filter(Boolean));
  const exemplified = new Set(EXAMPLES.map((e) => e.schema));
  assert.deepEqual([...named].filter((schema) => !exemplified.has(schema)), []);
});

test('an example with a number as text or a field left out does not fit', () => {
  const card = JSON.parse(EXAMPLES.find((e) => e.schema === 'me.schema.json').text);
  card.points.balance = String(card.points.balance);
  delete card.user.name;
  assert.deepEqual(problems('me.schema.json', card), ['`user.name` is missing', '`points.balance` must be an integer, not the text "12345"']);
});

test('the package size limit is the launcher\'s own', () => {
  const [, expression] = /MAX_PACKAGE_BYTES = ([^;]+);/.exec(read('host/src/update/updater.hpp'));
  const bytes = expression.replace(/ull\b/g, '').split('*').reduce((product, factor) => product * Number(factor.trim()), 1);
  assert.equal(CONTRACT.manifest.maxPackageBytes, bytes);
});

test('the bodies that the check sends fit the request schemas', () => {
  for (const [name, body] of Object.entries(REQUEST_BODIES)) {
    const [method, path] = name.split(' ');
    const { request } = CONTRACT.exchanges.find((e) => e.method === method && e.path === path);
    assert.deepEqual(problems(request, body), [], name);
  }
  assert.deepEqual(problems('dino-request.schema.json', { action: 'restore', which: 1 }), ['`which` must be a text, not the number 1']);
});
