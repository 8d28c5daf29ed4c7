// How often the page's timers run, in milliseconds: every refresh of the page, in one place.
export const PERIOD_MS = {
  // A check for a new version of the launcher.
  updateCheck: 600000,
  // The server's status on every view.
  status: 30000,
  // The player card, while signed in.
  card: 120000,
  // The views' own refreshes while on screen.
  storage: 10000,
  map: 5000,
  admin: 15000,
  // Who is near, while in voice.
  nearList: 1000,
  // Whether an invoice awaited is paid.
  payment: 3000,
};
