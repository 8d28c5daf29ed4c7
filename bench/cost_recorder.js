/* global benchAsk -- bench_ask.js, put in front of this file */
// Put in front of the page's app.js in the website-cost benchmark's page (never in the shipped
// page), and run before the page's scripts in its Chromium run. It signs the page in with the
// bench server's session, then walks the plan's views one after another as a player would,
// telling the bench server when each view begins, so the server can count what each costs the
// website. In the voice view it joins voice where the plan says so.
{
  const BENCH = `${globalThis.__costBench ?? 'http://localhost:3262'}/__bench`;
  // Synchronous (bench_ask.js), so the session and the first view are stored before the page's
  // start-up reads them.
  const plan = benchAsk(`${BENCH}/plan`);
  localStorage.setItem('zorv.token', plan.token);
  localStorage.setItem('zorv.view', plan.views[0].view);

  const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
  // Counting runs for the named view, and pauses (no name) while the page changes views. Each
  // address is new: WebKit answered a repeated one from its memory cache.
  let calls = 0;
  const tell = (path) => fetch(`${BENCH}${path}${path.includes('?') ? '&' : '?'}n=${++calls}`, { cache: 'no-store' });
  const phase = (name = '') => tell(`/phase?name=${encodeURIComponent(name)}`);

  window.addEventListener('load', async () => {
    for (const { view, voice } of plan.views) {
      await phase();
      document.querySelector(`.nav-item[data-view="${view}"]`).click();
      if (voice) document.getElementById('voice-toggle').click();
      await pause(plan.settleMs);
      await phase(voice ? `${view} (in voice)` : view);
      await pause(plan.viewMs);
      if (voice) document.getElementById('voice-toggle').click();
    }
    await phase();
    await tell('/done');
  });
}
