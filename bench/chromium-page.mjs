// What the Chromium benchmarks of the page share: the development website, the page served as
// the launcher serves it, one browser, and the website's control interface.
import { startDevsite } from '../devsite/server.mjs';
import { launchChromium } from '../ui/tests/browser/chromium.mjs';
import { startStaticServer } from '../ui/tests/browser/static-server.mjs';

export async function startPageBench() {
  const devsite = await startDevsite({ port: 0, controlPort: 0, quiet: true });
  const pages = await startStaticServer({ site: devsite.origin });
  const browser = await launchChromium();
  const control = async (method, path, body) => {
    const res = await fetch(devsite.controlOrigin + path, {
      method,
      headers: body === undefined ? {} : { 'content-type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    if (!res.ok) throw new Error(`control ${method} ${path}: ${res.status}`);
    return res.json();
  };
  const close = async () => {
    await browser.close();
    await pages.close();
    await devsite.close();
  };
  return { devsite, pages, browser, control, close };
}
