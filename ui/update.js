// Updating the launcher from the page: checks, the waiting update and its install.
import * as host from './bridge.js';
import { hideDialog, showDialog } from './dialog.js';
import { installFailureText } from './format.js';
import { t } from './i18n.js';
import { $, busyKeys, el, isBusy, note, noteFor, onClick, whileBusy } from './page.js';
import { textOf } from './read.js';
import { openSite } from './site.js';
import { paymentWaiting } from './views/shop.js';
import { inVoice, leaveVoice } from './views/voice.js';

let pendingUpdate = null;
// Busy from an install request until it has failed, the wait for voice to end included, so no
// second install and no check starts meanwhile.
const INSTALL = 'install';

// A restart now would cut off what the player is doing: a voice chat, an invoice waiting to be
// paid, a website action whose answer has not come. The update then waits for a press or a later check.
// The website's page with the installers, for a player whose update failed.
const DOWNLOAD_PAGE = '/download';

// Fills `box` with the release notes as plain text, cut to five lines with "More" for the rest;
// without notes the box stays hidden. The box must be on screen for the cut to be measured.
function renderNotes(box, notes) {
  const text = textOf(notes).trim();
  box.hidden = !text;
  if (!text) return box.replaceChildren();
  const body = el('p', 'release-notes clamped', text);
  const more = el('button', 'text-link', t('More'));
  more.type = 'button';
  onClick(more, () => {
    body.classList.remove('clamped');
    more.hidden = true;
  });
  box.replaceChildren(body, more);
  more.hidden = body.scrollHeight <= body.clientHeight;
}

const mustWait = () => inVoice() || paymentWaiting() || busyKeys().some((key) => key !== 'update' && key !== INSTALL);

export async function autoUpdate(manual = false) {
  if (isBusy(INSTALL)) return;
  const bar = $('update-bar');
  let info;
  try {
    info = await host.checkUpdate();
  } catch {
    if (manual) note(bar, t('Could not check for updates.'));
    return;
  }
  if (!info) {
    if (manual) noteFor(bar, t('You have the latest version.'), true, 4000);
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
  $('check-updates-text').textContent = t('Update to {{version}}', { version });
  $('update-now-text').textContent = t('Update to {{version}}', { version });
  $('update-now').hidden = false;
  note(
    $('update-bar'),
    t('Version {{version}} is ready. Press Update to install it — the launcher restarts in a few seconds.', {
      version,
    }),
  );
  renderNotes($('pending-notes'), pendingUpdate.notes);
}

// The last failed install, whose note stands until the next install.
let shownFailure = null;

// Says why the install failed, with a way to the website's installers.
function showFailure(version, failure) {
  shownFailure = { version, failure };
  const bar = $('update-bar');
  note(bar, `${installFailureText(version, failure)} ${t('Press Update to try again, or')} `);
  const link = el('button', 'text-link', t('download it from the website'));
  link.type = 'button';
  onClick(link, () => openSite(DOWNLOAD_PAGE));
  bar.append(link, '.');
}

async function installNow() {
  if (!pendingUpdate || isBusy(INSTALL)) return;
  await whileBusy('update', () => whileBusy(INSTALL, install));
}

async function install() {
  if (inVoice()) await leaveVoice();
  const version = pendingUpdate.version;
  $('update-now').hidden = true;
  $('pending-notes').hidden = true;
  shownFailure = null;
  $('update-title').textContent = t('Updating to version {{version}}', { version });
  $('update-text').textContent = t('Downloading the new version. The launcher restarts by itself when it is done.');
  // Nothing closes the overlay while the install runs, and it asks for nothing: the focus stays
  // where it was, so assistive technology still reaches the page behind it.
  showDialog($('update-overlay'), { takeFocus: false });
  renderNotes($('update-notes'), pendingUpdate.notes);
  let failure = null;
  try {
    // Returning at all means nothing was installed: a started installer ends the launcher.
    await host.installUpdate();
  } catch (error) {
    failure = error;
  }
  hideDialog($('update-overlay'));
  showPending();
  showFailure(version, failure);
}

// Draws the waiting update and a failed install's note anew in the page's language.
export function redrawUpdate() {
  if (!pendingUpdate || isBusy(INSTALL)) return;
  showPending();
  if (shownFailure) showFailure(shownFailure.version, shownFailure.failure);
}

export function bindUpdate() {
  onClick($('check-updates'), checkUpdates);
  onClick($('update-now'), installNow);
}
