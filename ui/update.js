// Updating the launcher from the page: checks, the waiting update and its install.
import * as host from './bridge.js';
import { $, busyKeys, isBusy, note, noteFor, onClick, whileBusy } from './page.js';
import { paymentWaiting } from './views/shop.js';
import { inVoice, leaveVoice } from './views/voice.js';

let pendingUpdate = null;
// Busy from an install request until it has failed, the wait for voice to end included, so no
// second install and no check starts meanwhile.
const INSTALL = 'install';

// A restart now would cut off what the player is doing: a voice chat, an invoice waiting to be
// paid, a website action whose answer has not come. The update then waits for a press or a later check.
const mustWait = () => inVoice() || paymentWaiting() || busyKeys().some((key) => key !== 'update' && key !== INSTALL);

export async function autoUpdate(manual = false) {
  if (isBusy(INSTALL)) return;
  const bar = $('update-bar');
  let info;
  try {
    info = await host.checkUpdate();
  } catch {
    if (manual) note(bar, 'Could not check for updates.');
    return;
  }
  if (!info) {
    if (manual) noteFor(bar, 'You have the latest version.', true, 4000);
    return;
  }
  pendingUpdate = info;
  if (mustWait()) {
    showPending();
    return;
  }
  await installNow();
}

// "Check Updates" checks by hand, or installs the update that is waiting.
const checkUpdates = () => whileBusy('update', () => (pendingUpdate ? installNow() : autoUpdate(true)));

function showPending() {
  if (!pendingUpdate) return;
  const version = pendingUpdate.version;
  $('check-updates').classList.add('pending');
  $('check-updates-text').textContent = `Update to ${version}`;
  $('update-now-text').textContent = `Update to ${version}`;
  $('update-now').hidden = false;
  note(
    $('update-bar'),
    `Version ${version} is ready. Press Update to install it — the launcher restarts in a few seconds.`,
  );
}

async function installNow() {
  if (!pendingUpdate || isBusy(INSTALL)) return;
  await whileBusy('update', () => whileBusy(INSTALL, install));
}

async function install() {
  if (inVoice()) await leaveVoice();
  const version = pendingUpdate.version;
  $('update-now').hidden = true;
  $('update-title').textContent = `Updating to version ${version}`;
  $('update-text').textContent = 'Downloading the new version. The launcher restarts by itself when it is done.';
  $('update-overlay').hidden = false;
  try {
    // Returning at all means nothing was installed: a started installer ends the launcher.
    await host.installUpdate();
  } catch {
    // Handled below like an install that did not happen.
  }
  $('update-overlay').hidden = true;
  showPending();
  note(
    $('update-bar'),
    `Could not install version ${version}. Press Update to try again, or download it from the website.`,
  );
}

export function bindUpdate() {
  onClick($('check-updates'), checkUpdates);
  onClick($('update-now'), installNow);
}
