// The website under check: its base URL, the HTTP client, the report, and the checks that
// every answer gets (status, content type, fields, time, https). Every answer is read up to the
// launcher's limit, and every request ends when the run's deadline passes.

import { CONTRACT, problems } from './contract.mjs';
import { jsonOf, mediaType, request } from './http.mjs';
import { SKIP } from './report.mjs';

const LOOPBACK_HOST = /^(localhost|127\.\d+\.\d+\.\d+|\[::1\])$/;

export class Site {
  // `base`: "https://host" without a trailing slash; `slowMs`: the time an answer may take;
  // `deadline`: an AbortSignal that ends the whole run.
  constructor({ base, report, slowMs, deadline }) {
    this.base = base;
    this.report = report;
    this.slowMs = slowMs;
    this.deadline = deadline;
    // The origins the update packages are downloaded from, after their redirects.
    this.downloadOrigins = new Set();
    const url = new URL(base);
    // A release website is every website but a development one on loopback over http.
    this.release = !(url.protocol === 'http:' && LOOPBACK_HOST.test(url.hostname));
  }

  // A request below the base address.
  request(path, options) {
    return this.fetch(this.base + path, options);
  }

  // A request of a whole address, within the launcher's answer limit and the run's deadline.
  fetch(url, options) {
    return request(url, { maxBytes: CONTRACT.manifest.maxAnswerBytes, deadline: this.deadline, ...options });
  }

  // The https rule of a release build: the website itself is https.
  checkWebsiteHttps() {
    const endpoint = 'website';
    if (!this.release) return this.report.add(endpoint, 'https', SKIP, 'a development website over http on loopback');
    this.report.expect(
      endpoint,
      'https',
      this.base.startsWith('https://')
        ? ''
        : `${this.base} is not https://: a release launcher only talks to an https:// website`,
    );
  }

  // On a release website, the addresses that the page loads (pictures) must be https://:
  // its content security policy admits no other.
  checkAddresses(endpoint, addresses) {
    if (!this.release) return;
    const insecure = addresses.filter(([, url]) => typeof url === 'string' && !url.startsWith('https://'));
    this.report.expect(
      endpoint,
      'https addresses',
      insecure
        .map(([field, url]) => `\`${field}\` is ${url}, which the launcher's page will not load: use https://`)
        .join('; '),
    );
  }

  // Checks the status, and where given the content type, the JSON fields, the time and the
  // https rule. Answers the parsed body when the status matched, else undefined.
  judge(endpoint, answer, { statuses, schemaFor = {}, contentType, timeoutMs }) {
    const { report } = this;
    const why = statusProblem(answer, statuses, timeoutMs);
    report.expect(endpoint, 'status', why);
    if (this.release) report.expect(endpoint, 'https', httpsProblem(this.base, answer));
    if (answer.error && !answer.timedOut) report.add(endpoint, 'time', SKIP, 'no answer to time');
    else report.expect(endpoint, 'time', timeProblem(answer, this.slowMs, timeoutMs));
    if (why) return undefined;
    if (contentType && answer.status !== 204) {
      const type = mediaType(answer);
      report.expect(
        endpoint,
        'content type',
        type === contentType ? '' : `the answer's Content-Type is "${type || 'absent'}", not ${contentType}`,
      );
    }
    const schema = schemaFor[answer.status];
    if (!schema) return jsonOf(answer);
    const body = jsonOf(answer);
    if (body === undefined) {
      report.expect(endpoint, 'fields', `the body is not JSON: ${JSON.stringify(answer.text.slice(0, 60))}`);
      return undefined;
    }
    report.expect(endpoint, 'fields', problems(schema, body).join('; '));
    return body;
  }
}

function statusProblem(answer, statuses, timeoutMs) {
  if (answer.timedOut) return `no answer within ${timeoutMs} ms: the launcher gives up and counts the call as failed`;
  if (answer.tooLarge) return answer.error;
  if (answer.error) return `no answer: ${answer.error}`;
  if (statuses.includes(answer.status)) return '';
  const location = answer.headers.get('location');
  if (answer.status >= 300 && answer.status < 400 && location) {
    return `answers ${answer.status}, a redirect to ${location}; answer at this address (the launcher's cross-origin calls are not redirected)`;
  }
  return `answers ${answer.status}, expected ${statuses.join(' or ')}${answer.status >= 500 ? ': a server error' : ''}`;
}

// A redirect that leaves https; the target is resolved against the request's address.
function httpsProblem(base, answer) {
  if (!base.startsWith('https://')) return `${base} is not https://`;
  const location = answer.headers?.get('location');
  if (!location) return '';
  const target = new URL(location, answer.url);
  return target.protocol === 'https:'
    ? ''
    : `redirects to ${target.href}: a release launcher refuses anything but https`;
}

function timeProblem(answer, slowMs, timeoutMs) {
  if (answer.timedOut) return `no answer within ${timeoutMs} ms`;
  if (answer.ms <= slowMs) return '';
  return `took ${answer.ms} ms; answer within ${slowMs} ms (the launcher gives up after ${timeoutMs} ms, and players wait on every call)`;
}
