// scripts/check-website: checks a community website against what the launcher relies on,
// reading only unless --write is given. Exit 0 when every check passes, 1 when one fails or the run outlasts its
// deadline, 2 when the website cannot be reached at all (or the command line is wrong).

import { readFileSync } from 'node:fs';
import { checkPublic, checkRefusedWithoutToken, checkWithToken } from './api-checks.mjs';
import { CONTRACT } from './contract.mjs';
import { DeadlineError } from './http.mjs';
import { checkPreflightCache } from './cors.mjs';
import { checkSignInLink } from './link-checks.mjs';
import { MinisignError, parsePublicKey } from './minisign.mjs';
import { FAIL, Report } from './report.mjs';
import { Site } from './site.mjs';
import { checkTls } from './tls-checks.mjs';
import { checkWrites } from './write-checks.mjs';
import { checkUpdate } from './update-checks.mjs';

const USAGE = `usage: scripts/check-website URL [--token TOKEN] [--public-key FILE] [--slow-ms N] [--deadline S] [--json]
                            [--write [--i-know]]
  URL             the website's base address, such as https://zorvhold.mn
  --token         a session token of a test player (or of an administrator) for the player's reads
  --public-key    the launcher's minisign public key file, to verify the update signatures
  --slow-ms       the time an answer may take before it fails the time check (default 2000)
  --deadline      the seconds the whole run may take (default 180); checks left then are not run
  --json          write the rows and the summary as JSON instead of a table
  --write         also check the refusals of the writing calls with --token, a test player's:
                  claims the daily reward twice, asks for a shop item the player cannot afford,
                  a storage action that is not allowed and (a player's token) an admin action;
                  never buys with money. For a staging website
  --i-know        allows --write on the release website compiled into the launcher`;

class UsageError extends Error {}

function parseArgs(argv) {
  const options = { slowMs: 2000, deadline: 180, json: false };
  const valued = { '--token': 'token', '--public-key': 'publicKey', '--slow-ms': 'slowMs', '--deadline': 'deadline' };
  for (let i = 0; i < argv.length; i++) {
    const arg = argv[i];
    if (arg === '--json') options.json = true;
    else if (arg === '--write') options.write = true;
    else if (arg === '--i-know') options.iKnow = true;
    else if (Object.hasOwn(valued, arg)) {
      if (argv[i + 1] === undefined) throw new UsageError(`${arg} needs a value`);
      options[valued[arg]] = argv[++i];
    } else if (!arg.startsWith('-') && options.url === undefined) options.url = arg;
    else throw new UsageError(`unknown argument ${arg}`);
  }
  if (options.url === undefined) throw new UsageError('no website address given');
  let url;
  try {
    url = new URL(options.url);
  } catch {
    throw new UsageError(`not an address: ${options.url}`);
  }
  if (!['http:', 'https:'].includes(url.protocol) || url.pathname !== '/' || url.search)
    throw new UsageError(`give the base address alone, such as https://zorvhold.mn, not ${options.url}`);
  options.base = url.origin;
  if (options.iKnow && !options.write) throw new UsageError('--i-know only goes with --write');
  if (options.write && !options.token) throw new UsageError("--write needs --token with a test player's session token");
  if (options.write && !options.iKnow && CONTRACT.releaseWebsites.includes(options.base)) {
    throw new UsageError(
      `--write refused: ${options.base} is the release website, where it would claim a real player's daily reward; check a staging website, or add --i-know`,
    );
  }
  options.slowMs = Number(options.slowMs);
  if (!Number.isInteger(options.slowMs) || options.slowMs < 1)
    throw new UsageError('--slow-ms must be a whole number of milliseconds');
  options.deadline = Number(options.deadline);
  if (!Number.isInteger(options.deadline) || options.deadline < 1)
    throw new UsageError('--deadline must be a whole number of seconds');
  if (options.publicKey !== undefined) {
    try {
      options.publicKey = parsePublicKey(readFileSync(options.publicKey, 'utf8'));
    } catch (error) {
      if (!(error instanceof MinisignError) && !error.code) throw error;
      throw new UsageError(`--public-key ${options.publicKey}: ${error.message}`);
    }
  }
  return options;
}

// Runs every check. First the status, else the home page, tells whether the website answers
// at all; answers the reason when neither does.
async function runChecks(site, options) {
  site.report.step('the website');
  for (const path of [`${CONTRACT.apiPrefix}/status`, '/']) {
    const probe = await site.request(path, { timeoutMs: 8000, readBody: false });
    if (!probe.error) break;
    if (path === '/') return probe.error;
  }
  site.checkWebsiteHttps();
  await checkPublic(site);
  await checkPreflightCache(site);
  await checkRefusedWithoutToken(site);
  if (options.token) {
    const card = await checkWithToken(site, options.token);
    if (options.write) await checkWrites(site, options.token, card);
  }
  await checkUpdate(site, options.publicKey);
  await checkTls(site);
  await checkSignInLink(site);
  return '';
}

// Runs every check within the deadline; a run cut short gets a failed row that says where.
async function runWithinDeadline(site, options) {
  try {
    return await runChecks(site, options);
  } catch (error) {
    if (!(error instanceof DeadlineError)) throw error;
    const last = site.report.rows.at(-1);
    const where = last ? `after ${last.endpoint} ${last.check}` : 'before the first check';
    site.report.add(
      'website',
      'deadline',
      FAIL,
      `the checks took longer than --deadline ${options.deadline} s and stopped ${where}; the website answers too slowly`,
    );
    return '';
  }
}

async function main(argv, { stdout, stderr }) {
  let options;
  try {
    options = parseArgs(argv);
  } catch (error) {
    if (!(error instanceof UsageError)) throw error;
    stderr.write(`check-website: ${error.message}\n${USAGE}\n`);
    return 2;
  }
  const report = new Report(stderr);
  const deadline = AbortSignal.timeout(options.deadline * 1000);
  const site = new Site({ base: options.base, report, slowMs: options.slowMs, deadline });
  const why = await runWithinDeadline(site, options);
  report.endProgress();
  if (why) {
    stderr.write(`check-website: cannot reach ${options.base}: ${why}\n`);
    if (options.json) stdout.write(`${JSON.stringify({ website: options.base, reached: false, error: why })}\n`);
    return 2;
  }
  if (options.json)
    stdout.write(
      `${JSON.stringify({ website: options.base, reached: true, rows: report.rows, summary: report.summary() }, null, 2)}\n`,
    );
  else stdout.write(`${report.table()}\n\n${options.base}: ${report.summaryLine()}\n`);
  return report.failed() ? 1 : 0;
}

process.exitCode = await main(process.argv.slice(2), process);
