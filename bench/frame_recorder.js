// Put in front of the page's app.js in the frame-time benchmark's page (never in the shipped
// page). It signs the page in with a session the bench server hands out, then plays four
// scenes while it records every requestAnimationFrame timestamp, and sends them to the bench
// server: the update overlay with its endless progress animation, a switch to the map view
// (which loads and draws the explored map), the map view's timed redraws, and the switch back
// to the home view (whose background is decoded again if a memory release dropped it).
{
  const BENCH = 'http://localhost:3262/__bench';
  // Synchronous, so the session is stored before the page's own start-up reads it.
  const session = new XMLHttpRequest();
  session.open('GET', `${BENCH}/session`, false);
  session.send();
  localStorage.setItem('zorv.token', JSON.parse(session.responseText).token);
  localStorage.setItem('zorv.view', 'home');

  const scenes = [];
  let scene = null;
  const record = (timestamp) => {
    if (scene) scene.frames.push(timestamp);
    requestAnimationFrame(record);
  };
  requestAnimationFrame(record);

  const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
  const play = async (name, ms, action = () => {}) => {
    scene = { name, frames: [] };
    scenes.push(scene);
    action();
    await pause(ms);
    scene = null;
  };
  const navButton = (view) => document.querySelector(`.nav-item[data-view="${view}"]`);

  window.addEventListener('load', async () => {
    const started = await fetch(`${BENCH}/started`).then((answer) => answer.json());
    await pause(started.settleMs);
    const overlay = document.getElementById('update-overlay');
    await play('update overlay', started.sceneMs, () => (overlay.hidden = false));
    overlay.hidden = true;
    await pause(500);
    await play('view switch', 1500, () => navButton('map').click());
    // The map view redraws from a fresh answer every 5 s.
    await play('map redraws', started.sceneMs);
    await play('back home', 1500, () => navButton('home').click());
    await fetch(`${BENCH}/frames`, { method: 'POST', body: JSON.stringify(scenes) });
  });
}
