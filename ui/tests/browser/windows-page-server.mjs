// Serves the launcher page to Playwright as the Windows build serves it to WebView2: under the
// Windows page origin, each request answered by serve_windows_page, which the build makes from
// the host's core (host/tests/windows_page/). It answers with the status, headers and body the
// Windows page server hands WebView2, and gives the bridge script the Windows shell injects.
import { spawn } from 'node:child_process';
import { existsSync } from 'node:fs';
import { readFile } from 'node:fs/promises';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';

const TOOL = fileURLToPath(new URL('../../../build/serve_windows_page', import.meta.url));

// "Name: value" lines joined by CRLF, as WebView2 takes them, as the DevTools protocol takes them.
function headerList(lines) {
  return lines.split('\r\n').map((line) => {
    const colon = line.indexOf(': ');
    return { name: line.slice(0, colon), value: line.slice(colon + 2) };
  });
}

// `site` is the development website's origin: the policy is that of a developer build for it.
// `extraFiles` maps page paths to files whose bytes stand in for the page's own (test doubles),
// still with the Windows page server's status and headers for that path.
export async function startWindowsPageServer({ site, extraFiles = {} }) {
  if (!existsSync(TOOL)) {
    throw new Error(`${TOOL} is missing: build the host first (scripts/build); the Windows page is served through it`);
  }
  const tool = spawn(TOOL, [], { stdio: ['pipe', 'pipe', 'inherit'] });
  const waiting = [];
  let ended = null;
  tool.on('exit', (code, signal) => {
    ended = new Error(`serve_windows_page ended (${signal ?? code})`);
    for (const { reject } of waiting.splice(0)) reject(ended);
  });
  createInterface({ input: tool.stdout }).on('line', (line) => waiting.shift()?.resolve(JSON.parse(line)));
  const nextLine = () =>
    ended ? Promise.reject(ended) : new Promise((resolve, reject) => waiting.push({ resolve, reject }));

  const { origin, bridge_script: bridgeScript } = await nextLine();
  const doubles = Object.fromEntries(
    await Promise.all(
      Object.entries(extraFiles).map(async ([path, file]) => [path, (await readFile(file)).toString('base64')]),
    ),
  );

  // The Windows page server's answer to `uri`: null when it leaves the request to the web view.
  function answer(uri, policySite = site) {
    const reply = nextLine();
    tool.stdin.write(`${JSON.stringify({ uri, development_site: policySite })}\n`);
    return reply;
  }

  // Answers every request of `page` under the origin, as WebView2's WebResourceRequested filter
  // "ORIGIN/*" hands them to the page server; page.served lists them as { path, status }.
  // `policySite` builds the policy for another development website than the one running.
  // Not through page.route: while any route is set, Playwright answers every CORS preflight
  // itself, and the website's own answers would go untested.
  async function serve(page, { policySite } = {}) {
    page.served = [];
    const session = await page.context().newCDPSession(page);
    session.on('Fetch.requestPaused', async ({ requestId, request }) => {
      try {
        const served = await answer(request.url, policySite);
        if (!served) return await session.send('Fetch.continueRequest', { requestId });
        const { pathname } = new URL(request.url);
        page.served.push({ path: pathname, status: served.status });
        await session.send('Fetch.fulfillRequest', {
          requestId,
          responseCode: served.status,
          responsePhrase: served.reason,
          responseHeaders: headerList(served.headers),
          body: doubles[pathname] ?? Buffer.from(served.body).toString('base64'),
        });
      } catch (error) {
        if (!page.isClosed()) page.errors.push(`serving ${request.url}: ${error.message}`);
      }
    });
    await session.send('Fetch.enable', { patterns: [{ urlPattern: `${origin}/*`, requestStage: 'Request' }] });
  }

  async function close() {
    if (ended) return;
    const exited = new Promise((resolve) => tool.once('exit', resolve));
    tool.stdin.end();
    await exited;
  }

  return { origin, bridgeScript, answer, serve, close };
}
