/* global benchAsk -- bench_ask.js, put in front of this file */
// Put in front of the page's app.js in the long-list benchmark's page (never in the shipped
// page). It signs the page in as an administrator on the view that draws one list, then, round
// by round, has the website make that list short and then long, presses the view's own refresh
// control and records how long the page's longest stretch without a frame lasts until the list
// has been drawn, and sends the figures to the bench server. WebKitGTK has no long-task entries,
// so the longest frame interval stands for the longest task (it is that task plus at most one
// frame's wait).
{
  const BENCH = 'http://localhost:3262/__bench';
  // Synchronous (bench_ask.js), so the session and the view are stored before the page's own
  // start-up reads them.
  const ask = (path) => benchAsk(`${BENCH}${path}`);
  const plan = ask('/plan');
  localStorage.setItem('zorv.token', ask('/session').token);
  localStorage.setItem('zorv.view', plan.view);

  const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
  const nextFrame = () => new Promise((resolve) => requestAnimationFrame(resolve));

  // Presses the refresh control; resolves with the longest interval between frames from the
  // press until the list's element has changed and two frames and 100 ms have followed.
  const pressAndTime = () =>
    new Promise((done) => {
      let last = performance.now();
      let longest = 0;
      let recording = true;
      const frame = () => {
        const now = performance.now();
        longest = Math.max(longest, now - last);
        last = now;
        if (recording) requestAnimationFrame(frame);
      };
      requestAnimationFrame(frame);
      const changed = new MutationObserver(() => {
        changed.disconnect();
        requestAnimationFrame(() =>
          requestAnimationFrame(() =>
            setTimeout(() => {
              recording = false;
              done(Math.max(longest, performance.now() - last));
            }, 100),
          ),
        );
      });
      changed.observe(document.getElementById(plan.box), { childList: true, characterData: true, subtree: true });
      document.querySelector(plan.press).click();
    });

  // How long JSON.parse alone takes over the list's answer, fetched with the session, and how
  // long the answer is.
  const parseTime = async () => {
    const answer = await fetch(`http://localhost:3262/api/launcher${plan.path}`, {
      headers: { authorization: `Bearer ${localStorage.getItem('zorv.token')}` },
    }).then((res) => res.text());
    const start = performance.now();
    JSON.parse(answer);
    return { parse: performance.now() - start, characters: answer.length };
  };

  window.addEventListener('load', async () => {
    await pause(plan.settleMs);
    const runs = [];
    for (let round = 0; round < plan.rounds; round++) {
      for (const count of plan.counts) {
        await fetch(`${BENCH}/long?count=${count}`);
        await nextFrame();
        const longest = await pressAndTime();
        await pause(300);
        runs.push({ count, longest, ...(await parseTime()) });
        await pause(300);
      }
    }
    await fetch(`${BENCH}/results`, { method: 'POST', body: JSON.stringify(runs) });
  });
}
