import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { cpSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { test } from 'node:test';
import { promisify } from 'node:util';
import { REQUEST_BODIES } from '../api-checks.mjs';
import { CONTRACT, OPENAPI, SCHEMA_FILES, problems } from '../contract.mjs';
import { STORAGE_TEXT, dailyMessage } from '../../ui/format.js';
import { ADMIN_TEXT } from '../../ui/views/admin.js';

const ROOT = new URL('../../', import.meta.url);
const read = (path) => readFileSync(new URL(path, ROOT), 'utf8');

// The schema of one part of an exchange: "GET /status 200", "POST /token request", or the
// update manifest by its path, "GET /download/latest.json 200".
function schemaOfPart(method, path, part) {
  const exchange =
    CONTRACT.exchanges.find((e) => e.method === method && e.path === path) ??
    (path === CONTRACT.manifest.path ? CONTRACT.manifest : undefined);
  assert.ok(exchange, `the OpenAPI document has no exchange ${method} ${path}`);
  const schema = part === 'request' ? exchange.request : exchange.answers[part];
  assert.ok(schema, `${method} ${path} has no schema for ${part}`);
  return schema;
}

// The example answers and requests of the document: fenced blocks whose info string is "json"
// followed by the exchange and the part they show ("POST /daily 400").
const EXAMPLES = [
  ...read('docs/website-contract.md').matchAll(/^```json (GET|POST) (\S+) (\S+)\n([\s\S]*?)^```$/gm),
].map(([, method, path, part, text]) => ({
  name: `${method} ${path} ${part}`,
  schema: schemaOfPart(method, path, part),
  text,
}));

// Runs the pinned OpenAPI linter as scripts/check does, on the document in `dir`.
function lint(dir) {
  return promisify(execFile)(
    'npx',
    ['--no-install', 'redocly', 'lint', '--config', join(dir, 'redocly.yaml'), join(dir, 'openapi.json')],
    {
      cwd: new URL('.', ROOT).pathname,
      env: { ...process.env, REDOCLY_TELEMETRY: 'off', REDOCLY_SUPPRESS_UPDATE_NOTICE: 'true' },
    },
  ).then(
    () => ({ code: 0, output: '' }),
    (failed) => ({ code: failed.code, output: failed.stdout + failed.stderr }),
  );
}

test('the OpenAPI document passes the linter, and a copy with a broken reference or a missing answer does not', async () => {
  const contract = new URL('docs/website-contract/', ROOT).pathname;
  assert.deepEqual(await lint(contract), { code: 0, output: '' });
  const breakages = {
    'a reference to no schema': (doc) =>
      (doc.paths['/api/launcher/status'].get.responses['200'].content['application/json'].schema.$ref =
        'missing.schema.json'),
    'an operation without answers': (doc) => (doc.paths['/api/launcher/me'].get.responses = {}),
    'a token call with an unknown security scheme': (doc) =>
      (doc.paths['/api/launcher/map'].get.security = [{ cookie: [] }]),
  };
  for (const [name, breakIt] of Object.entries(breakages)) {
    const dir = mkdtempSync(join(tmpdir(), 'openapi-'));
    try {
      cpSync(contract, dir, { recursive: true });
      const doc = structuredClone(OPENAPI);
      breakIt(doc);
      writeFileSync(join(dir, 'openapi.json'), JSON.stringify(doc));
      const { code } = await lint(dir);
      assert.notEqual(code, 0, name);
    } finally {
      rmSync(dir, { recursive: true, force: true });
    }
  }
});

test('every schema file is named by the OpenAPI document, and every schema it names exists', () => {
  const named = new Set(JSON.stringify(OPENAPI).match(/[a-z-]+\.schema\.json/g));
  const included = new Set(SCHEMA_FILES.filter((file) => file !== 'common.schema.json'));
  assert.deepEqual(
    [...named].filter((file) => !SCHEMA_FILES.includes(file)),
    [],
  );
  assert.deepEqual(
    [...included].filter((file) => !named.has(file)),
    [],
  );
});

test('every example in the website contract fits the schema the OpenAPI document gives its exchange', () => {
  assert.ok(EXAMPLES.length > 0);
  for (const { name, schema, text } of EXAMPLES)
    assert.deepEqual(problems(schema, JSON.parse(text)), [], `${name}: ${text}`);
});

test('every schema the exchanges name has an example in the document', () => {
  const named = new Set(
    [...CONTRACT.exchanges, CONTRACT.manifest].flatMap((e) => [e.request, ...Object.values(e.answers)]).filter(Boolean),
  );
  const exemplified = new Set(EXAMPLES.map((e) => e.schema));
  assert.deepEqual(
    [...named].filter((schema) => !exemplified.has(schema)),
    [],
  );
});

test('an example with a number as text or a field left out does not fit', () => {
  const card = JSON.parse(EXAMPLES.find((e) => e.schema === 'me.schema.json').text);
  card.points.balance = String(card.points.balance);
  delete card.user.name;
  assert.deepEqual(problems('me.schema.json', card), [
    '`user.name` is missing',
    '`points.balance` must be an integer, not the text "12345"',
  ]);
  assert.deepEqual(problems('daily.schema.json', { result: 5 }), ['`result` must be a text, not the number 5']);
});

test("the size limits are the launcher's own", () => {
  const header = read('host/src/update/updater.hpp');
  const limit = (name) => {
    const [, expression] = new RegExp(`${name} = ([^;]+);`).exec(header);
    return expression
      .replace(/std::uint64_t\{(\d+)\}/g, '$1')
      .replace(/ull\b/g, '')
      .split('*')
      .reduce((product, factor) => product * Number(factor.trim()), 1);
  };
  assert.equal(CONTRACT.manifest.maxPackageBytes, limit('MAX_PACKAGE_BYTES'));
  assert.equal(CONTRACT.manifest.maxAnswerBytes, limit('MAX_MANIFEST_BYTES'));
});

// The codes of a result schema: [code, the sentence], and the sentence of any other code.
function codesOf(schema) {
  const choices = JSON.parse(read(`docs/website-contract/${schema}`)).properties.result.anyOf;
  return {
    known: choices.filter((c) => 'const' in c).map((c) => [c.const, c.description]),
    other: choices.find((c) => !('const' in c)).description,
  };
}

test('the result codes of the schemas are the ones the page tells apart, each with the sentence it shows', () => {
  const storage = codesOf('storage-result.schema.json');
  assert.deepEqual(storage.known.slice(1), Object.entries(STORAGE_TEXT));
  assert.equal(storage.other, 'Something went wrong. Your stored dinosaur is safe. Try again.');
  const admin = codesOf('admin-result.schema.json');
  assert.deepEqual(admin.known, Object.entries(ADMIN_TEXT));
  assert.equal(admin.other, 'Failed ({code}).');
  const daily = codesOf('daily.schema.json');
  const sample = { points: 7, needMin: 25 };
  const fill = (sentence) => sentence.replace(/\{(\w+)\}/g, (_, field) => sample[field]);
  for (const [code, sentence] of daily.known)
    assert.equal(dailyMessage({ result: code, ...sample }, 50).text, fill(sentence), code);
  assert.equal(dailyMessage({ result: 'website-own-code' }, 50).text, daily.other);
  assert.ok(daily.known.some(([code]) => code === 'claimed'));
  // The shop tells only a purchase from a refusal.
  assert.deepEqual(
    codesOf('shop-result.schema.json').known.map(([code]) => code),
    ['ok', 'points'],
  );
});

test('the bodies that the check sends fit the request schemas', () => {
  for (const [name, body] of Object.entries(REQUEST_BODIES)) {
    const [method, path] = name.split(' ');
    assert.deepEqual(problems(schemaOfPart(method, path, 'request'), body), [], name);
  }
  assert.deepEqual(problems('dino-request.schema.json', { action: 'restore', which: 1 }), [
    '`which` must be a text, not the number 1',
  ]);
});
