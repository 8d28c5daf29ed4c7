// The website contract as a program reads it: the OpenAPI document and the JSON Schemas it
// refers to in docs/website-contract/, the schemas compiled once with ajv. Validation
// failures come back as sentences a website developer understands.

import { readFileSync, readdirSync } from 'node:fs';
import Ajv2020 from 'ajv/dist/2020.js';
import addFormats from 'ajv-formats';

const CONTRACT_DIR = new URL('../docs/website-contract/', import.meta.url);

// The OpenAPI document as it is written.
export const OPENAPI = JSON.parse(readFileSync(new URL('openapi.json', CONTRACT_DIR), 'utf8'));

const JSON_TYPE = 'application/json';
const METHODS = ['get', 'post'];

// The schema file that a request body or an answer refers to, such as "me.schema.json".
const schemaOf = (content) => content?.[JSON_TYPE]?.schema?.$ref ?? null;

const operations = Object.entries(OPENAPI.paths).flatMap(([path, item]) =>
  METHODS.filter((method) => item[method]).map((method) => ({
    path,
    method: method.toUpperCase(),
    operation: item[method],
  })),
);

function operationNamed(id) {
  const found = operations.find((o) => o.operation.operationId === id);
  if (!found) throw new Error(`the OpenAPI document has no operation ${id}`);
  return found;
}

// "port={port}&state={state}" from the operation's query parameters.
const queryOf = (operation) =>
  (operation.parameters ?? [])
    .filter((p) => p.in === 'query')
    .map((p) => `${p.name}={${p.name}}`)
    .join('&') || undefined;

// Every answer status the launcher reads, with its schema (null for an answer without a body).
const answersOf = (operation) =>
  Object.fromEntries(Object.entries(operation.responses).map(([status, answer]) => [status, schemaOf(answer.content)]));

function exchangeOf({ path, method, operation }, prefix) {
  return {
    method,
    path: path.slice(prefix.length),
    id: operation.operationId,
    token: !(Array.isArray(operation.security) && operation.security.length === 0),
    timeoutMs: operation['x-timeout-ms'],
    query: queryOf(operation),
    request: schemaOf(operation.requestBody?.content) ?? undefined,
    answers: answersOf(operation),
  };
}

// The document in the terms the checks use: the exchanges of the launcher API (paths below the
// prefix), the cross-origin rules, the update manifest and the sign-in link.
function readContract(doc) {
  const prefix = doc['x-api-prefix'];
  const headers = doc.components.headers;
  const manifest = operationNamed('getUpdateManifest');
  const link = operationNamed('signInLink');
  return {
    apiPrefix: prefix,
    pageOrigins: doc['x-page-origins'],
    cors: {
      allowHeaders: headers.AllowHeaders['x-lists'],
      allowMethods: headers.AllowMethods['x-lists'],
      vary: headers.Vary['x-lists'][0],
      maxAgeS: headers.MaxAge['x-recommended-seconds'],
    },
    jsonContentType: JSON_TYPE,
    exchanges: operations.filter((o) => o.path.startsWith(`${prefix}/`)).map((o) => exchangeOf(o, prefix)),
    manifest: {
      path: manifest.path,
      timeoutMs: manifest.operation['x-timeout-ms'],
      answers: answersOf(manifest.operation),
      signedCommentMark: manifest.operation['x-signed-comment-mark'],
      maxAnswerBytes: manifest.operation['x-max-answer-bytes'],
      maxPackageBytes: manifest.operation['x-max-package-bytes'],
    },
    signInLink: {
      path: link.path,
      query: queryOf(link.operation),
      contentType: Object.keys(link.operation.responses['200'].content)[0],
    },
    releaseWebsites: doc.servers.filter((server) => server['x-release']).map((server) => new URL(server.url).origin),
  };
}

export const CONTRACT = readContract(OPENAPI);

function compileSchemas() {
  const ajv = new Ajv2020({ allErrors: true, strict: true, allowUnionTypes: true });
  addFormats(ajv);
  const files = readdirSync(CONTRACT_DIR).filter((name) => name.endsWith('.schema.json'));
  for (const name of files) ajv.addSchema(JSON.parse(readFileSync(new URL(name, CONTRACT_DIR), 'utf8')), name);
  return { ajv, files };
}

const { ajv, files } = compileSchemas();

// The file names of every schema, such as "status.schema.json".
export const SCHEMA_FILES = files;

// "points.history[0].at" from the JSON pointer "/points/history/0/at", below the field `root`.
function fieldName(pointer, root) {
  const parts = pointer
    .split('/')
    .slice(1)
    .map((p) => p.replace(/~1/g, '/').replace(/~0/g, '~'));
  const name = parts.reduce(
    (name, part) => (/^[0-9]+$/.test(part) ? `${name}[${part}]` : name ? `${name}.${part}` : part),
    root,
  );
  return name ? `\`${name}\`` : 'the answer';
}

// What a value is, in words: "the text "12345"", "the number 3", "null", "a list".
export function describeValue(value) {
  if (value === null) return 'null';
  if (Array.isArray(value)) return 'a list';
  if (typeof value === 'string')
    return `the text ${JSON.stringify(value.length > 40 ? `${value.slice(0, 40)}…` : value)}`;
  if (typeof value === 'object') return 'a record';
  return `the ${typeof value === 'boolean' ? 'flag' : typeof value} ${value}`;
}

const TYPE_WORDS = {
  string: 'a text',
  integer: 'an integer',
  number: 'a number',
  boolean: 'true or false',
  object: 'a record',
  array: 'a list',
  null: 'null',
};

function valueAt(data, pointer) {
  return pointer
    .split('/')
    .slice(1)
    .reduce((node, part) => (node == null ? undefined : node[part.replace(/~1/g, '/').replace(/~0/g, '~')]), data);
}

function sentence(error, data, root) {
  const field = fieldName(error.instancePath, root);
  const value = valueAt(data, error.instancePath);
  switch (error.keyword) {
    case 'required': {
      const missing = fieldName(`${error.instancePath}/${error.params.missingProperty}`, root);
      return `${missing} is missing`;
    }
    case 'type': {
      const wanted = [error.params.type]
        .flat()
        .map((t) => TYPE_WORDS[t] ?? t)
        .join(' or ');
      return `${field} must be ${wanted}, not ${describeValue(value)}`;
    }
    case 'format':
      return `${field} must be ${error.params.format === 'date-time' ? 'an ISO 8601 date-time text' : `a ${error.params.format}`}, not ${describeValue(value)}`;
    case 'additionalProperties':
      return `${field} has a field the launcher does not send or read: ${error.params.additionalProperty}`;
    default:
      return `${field} ${error.message}${value === undefined ? '' : ` (it is ${describeValue(value)})`}`;
  }
}

const BRANCH = /\/(?:oneOf|anyOf)\/(\d+)\//;

// Of a choice between shapes (oneOf, anyOf), the errors of the branch meant: one whose fixed
// words (const, enum) fit, with the fewest errors. Errors outside the choice stay. A result code
// that is no text thus reads as such, not as a miss of every code the launcher knows.
function meantBranch(errors) {
  const branches = new Map();
  for (const error of errors) {
    const index = BRANCH.exec(error.schemaPath)?.[1];
    if (index !== undefined) branches.set(index, [...(branches.get(index) ?? []), error]);
  }
  const outside = errors.filter((e) => !BRANCH.test(e.schemaPath) && e.keyword !== 'oneOf' && e.keyword !== 'anyOf');
  if (!branches.size) return outside.length ? outside : errors;
  const missesWord = (list) => (list.some((e) => e.keyword === 'const' || e.keyword === 'enum') ? 1 : 0);
  const [meant] = [...branches.values()].sort((a, b) => missesWord(a) - missesWord(b) || a.length - b.length);
  return [...outside, ...meant];
}

// The problems of `value` against the schema `schema` ("me.schema.json", or a part of one such as
// "me.schema.json#/properties/shop" for the field `root`), as sentences; empty when it fits.
export function problems(schema, value, root = '') {
  const validate = ajv.getSchema(schema);
  if (!validate) throw new Error(`no schema ${schema}`);
  if (validate(value)) return [];
  return [...new Set(meantBranch(validate.errors).map((e) => sentence(e, value, root)))];
}

// The result codes that a schema names as consts (those the launcher tells apart), such as
// ["ok", "claimed", "play", "down"] of "daily.schema.json".
export function resultCodes(schema) {
  const choices = ajv.getSchema(schema)?.schema.properties?.result?.anyOf ?? [];
  return choices.filter((choice) => 'const' in choice).map((choice) => choice.const);
}

// The exchange of the launcher API with this method and path.
export function exchange(method, path) {
  const found = CONTRACT.exchanges.find((e) => e.method === method && e.path === path);
  if (!found) throw new Error(`no exchange ${method} ${path}`);
  return found;
}
