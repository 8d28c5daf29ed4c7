// The Windows workflow's end-to-end walk (e2e/windows/views.mjs), run as the workflow runs it but
// against its stand-in here: Chromium over the DevTools protocol, showing the page as the Windows
// build serves it. The workflow runs the same script against the real launcher.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { fileURLToPath } from 'node:url';

const WALK = fileURLToPath(new URL('../../../e2e/windows/views.mjs', import.meta.url));

test('the walk signs in and opens every view over the DevTools protocol', async () => {
  const { code, output } = await new Promise((resolve) => {
    execFile(process.execPath, [WALK], { timeout: 120000 }, (error, stdout, stderr) =>
      resolve({ code: error ? (error.code ?? error.signal) : 0, output: stdout + stderr }),
    );
  });
  assert.equal(code, 0, output);
  assert.match(output, /^ok signed in$/m);
  assert.match(output, /^every view opened \(the stand-in in Chromium\)$/m);
});
