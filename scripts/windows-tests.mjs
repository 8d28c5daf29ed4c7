#!/usr/bin/env node
// Runs the Windows test programs, the list that ctest runs, one after another; shows the output
// of those that fail and ends with 1 if any did.
//
//   node scripts/windows-tests.mjs DIR [NAME...]   runs every test, or those named
//   node scripts/windows-tests.mjs --list DIR      prints the list as JSON (windows-tests.json)
//
// DIR is either the Windows build folder (build-windows/), whose tests run here as ctest runs
// them, under Wine; or a folder that scripts/windows-artifacts wrote, on Windows: its archive is
// unpacked at the root of the current drive, where the paths built into the programs then lead,
// and each program runs natively. A test driven by a program of this machine (a Python driver
// that starts the Windows program through Wine) runs only here.
import { spawn, spawnSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';

const LIST = 'windows-tests.json';
const ARCHIVE = 'windows-build.tar.gz';
// ctest's own default when a test names no time-out.
const DEFAULT_TIMEOUT_S = 1500;
const WINDOWS = process.platform === 'win32';

function fail(message) {
  console.error(message);
  process.exit(2);
}

// The tests of a configured build folder, as ctest lists them: a program that the build's
// emulator (scripts/wine-run WINEPREFIX) runs is kept apart from it.
function listOfBuild(dir) {
  const shown = spawnSync('ctest', ['--test-dir', dir, '--show-only=json-v1'], { encoding: 'utf8' });
  if (shown.status !== 0) fail(`ctest cannot list the tests of ${dir}: ${shown.stderr || shown.error}`);
  return JSON.parse(shown.stdout).tests.map(({ name, command, properties = [] }) => {
    const timeout = properties.find((p) => p.name === 'TIMEOUT')?.value ?? DEFAULT_TIMEOUT_S;
    const emulated = path.basename(command[0]) === 'wine-run';
    return emulated
      ? { name, command, timeout, program: command[2], args: command.slice(3) }
      : { name, command, timeout, program: null, args: [] };
  });
}

// On Windows: the archive's files under the current drive's root, once.
function unpack(dir) {
  const root = path.win32.parse(process.cwd()).root;
  const tar = path.join(process.env.SystemRoot ?? 'C:\\Windows', 'System32', 'tar.exe');
  const unpacked = spawnSync(tar, ['-xzf', path.resolve(dir, ARCHIVE), '-C', root], { stdio: 'inherit' });
  if (unpacked.status !== 0) fail(`cannot unpack ${ARCHIVE} at ${root}`);
}

// Ends a test that ran out of time, with everything it started: here its process group, asked
// first, so that scripts/wine-run ends the Wine prefix's server.
function stop(child) {
  if (WINDOWS) {
    spawnSync('taskkill', ['/T', '/F', '/PID', String(child.pid)]);
    return;
  }
  const signal = (name) => {
    try {
      process.kill(-child.pid, name);
    } catch {
      // ended already
    }
  };
  signal('SIGTERM');
  setTimeout(() => signal('SIGKILL'), 10000).unref();
}

// Runs one test to its end: its status (null when it ran out of time) and its output.
function run(file, args, { cwd, env, timeout }) {
  return new Promise((resolve) => {
    const child = spawn(file, args, { cwd, env, detached: !WINDOWS, stdio: ['ignore', 'pipe', 'pipe'] });
    const output = [];
    child.stdout.on('data', (chunk) => output.push(chunk));
    child.stderr.on('data', (chunk) => output.push(chunk));
    let timedOut = false;
    const timer = setTimeout(() => {
      timedOut = true;
      stop(child);
    }, timeout * 1000);
    child.on('error', (error) => output.push(Buffer.from(`${error.message}\n`)));
    child.on('close', (status) => {
      clearTimeout(timer);
      resolve({ status: timedOut ? null : status, output: Buffer.concat(output).toString() });
    });
  });
}

async function main(argv) {
  if (argv[0] === '--list') {
    if (argv.length !== 2) fail('usage: node scripts/windows-tests.mjs --list BUILD_DIR');
    process.stdout.write(`${JSON.stringify(listOfBuild(argv[1]), null, 2)}\n`);
    return 0;
  }
  const [dir, ...names] = argv;
  if (!dir) fail('usage: node scripts/windows-tests.mjs DIR [NAME...]');
  const packed = existsSync(path.join(dir, LIST));
  if (!packed && !existsSync(path.join(dir, 'CTestTestfile.cmake')))
    fail(`${dir} is neither a configured Windows build nor a folder of scripts/windows-artifacts`);
  if (packed && !WINDOWS) fail(`${dir} holds packed Windows tests: they run on Windows`);
  const tests = packed ? JSON.parse(readFileSync(path.join(dir, LIST), 'utf8')) : listOfBuild(dir);
  const unknown = names.filter((name) => !tests.some((test) => test.name === name));
  if (unknown.length) fail(`no such test: ${unknown.join(', ')}`);
  if (packed) unpack(dir);

  // Natively, the programs meet no WebView2 runtime, as under Wine, for which they are written:
  // the runtime is looked for in an empty folder. The end-to-end test is the one on the runtime.
  const env = WINDOWS
    ? { ...process.env, WEBVIEW2_BROWSER_EXECUTABLE_FOLDER: mkdtempSync(path.join(tmpdir(), 'no-webview2-')) }
    : process.env;
  const results = { passed: [], failed: [], skipped: [] };
  for (const test of tests.filter((t) => !names.length || names.includes(t.name))) {
    let outcome;
    const started = Date.now();
    if (!packed) {
      const [file, ...args] = test.command;
      outcome = await run(file, args, {
        cwd: test.program ? path.dirname(test.program) : dir,
        env,
        timeout: test.timeout,
      });
    } else if (test.program) {
      const program = path.win32.resolve(test.program);
      outcome = await run(program, test.args, { cwd: path.dirname(program), env, timeout: test.timeout });
    } else {
      console.log(`skipped ${test.name}: its driver runs the program through Wine, here only`);
      results.skipped.push(test.name);
      continue;
    }
    const seconds = ((Date.now() - started) / 1000).toFixed(1);
    if (outcome.status === 0) {
      console.log(`passed ${test.name} (${seconds} s)`);
      results.passed.push(test.name);
    } else {
      const why = outcome.status === null ? `no end after ${test.timeout} s` : `status ${outcome.status}`;
      console.log(`FAILED ${test.name} (${why}, ${seconds} s):\n${outcome.output}`);
      results.failed.push(test.name);
    }
  }
  console.log(`${results.passed.length} passed, ${results.failed.length} failed, ${results.skipped.length} skipped`);
  if (results.failed.length) console.log(`failed: ${results.failed.join(' ')}`);
  return results.failed.length ? 1 : 0;
}

process.exitCode = await main(process.argv.slice(2));
