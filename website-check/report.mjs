// The checker's rows: one per check (endpoint, check, result: pass, fail, warn or skip, why), a progress line on the
// error stream while it runs, then a table and a summary, or the same as JSON.

export const PASS = 'pass';
export const FAIL = 'fail';
export const SKIP = 'skip';
// A check that does not fail the website, but costs it or its players something.
export const WARN = 'warn';

export class Report {
  rows = [];
  #progress;

  // `progress`: a writable stream for the progress line, or null for none.
  constructor(progress) {
    this.#progress = progress;
  }

  // Announces the endpoint about to be checked.
  step(endpoint) {
    if (!this.#progress) return;
    const done = this.rows.length;
    const line = `checking ${endpoint} … (${done} check${done === 1 ? '' : 's'} done)`;
    if (this.#progress.isTTY) this.#progress.write(`\r\x1b[K${line}`);
    else this.#progress.write(`${line}\n`);
  }

  add(endpoint, check, result, why = '') {
    this.rows.push({ endpoint, check, result, why });
  }

  // A check that passes when `why` is empty, and fails with it otherwise.
  expect(endpoint, check, why) {
    this.add(endpoint, check, why ? FAIL : PASS, why || '');
  }

  summary() {
    const count = (result) => this.rows.filter((row) => row.result === result).length;
    return {
      checks: this.rows.length,
      passed: count(PASS),
      failed: count(FAIL),
      warned: count(WARN),
      skipped: count(SKIP),
    };
  }

  failed() {
    return this.rows.some((row) => row.result === FAIL);
  }

  endProgress() {
    if (this.#progress?.isTTY) this.#progress.write('\r\x1b[K');
  }

  // The rows as an aligned table, the reason of a failure or a skip after its row.
  table() {
    const columns = ['endpoint', 'check', 'result'];
    const widths = columns.map((c) => Math.max(c.length, ...this.rows.map((row) => row[c].length)));
    const line = (cells) =>
      cells
        .map((cell, i) => cell.padEnd(widths[i]))
        .join('  ')
        .trimEnd();
    const out = [line(columns.map((c) => c.toUpperCase()))];
    for (const row of this.rows) {
      out.push(line(columns.map((c) => (c === 'result' ? row.result.toUpperCase() : row[c]))));
      if (row.why) out.push(`${' '.repeat(widths[0] + 2)}↳ ${row.why}`);
    }
    return out.join('\n');
  }

  summaryLine() {
    const { checks, passed, failed, warned, skipped } = this.summary();
    return `${checks} checks: ${passed} passed, ${failed} failed, ${warned} warned, ${skipped} skipped`;
  }
}
