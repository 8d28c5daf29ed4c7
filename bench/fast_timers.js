// Put in front of the page's app.js in the soak's fast page (never in the shipped page): every
// interval timer of the page runs twenty times as often, so a 30-minute soak does ten hours of
// the page's work. Memory that grows with the page's work grows twenty times as fast here.
{
  const start = window.setInterval;
  window.setInterval = (run, ms, ...args) => start(run, ms / 20, ...args);
}
