// Dialogs over the page: the focus moves into the dialog, Tab and Shift+Tab stay inside it,
// Escape closes it where closing is safe, and closing gives the focus back to where it was.

const FOCUSABLE =
  'a[href], button:not([disabled]), input:not([disabled]), select:not([disabled]), textarea:not([disabled]), [tabindex]:not([tabindex="-1"])';

// The dialogs on screen, the newest last, each with what to do on Escape (null: nothing) and the
// element that had the focus before it opened.
const open = [];

const focusables = (dialog) => [...dialog.querySelectorAll(FOCUSABLE)].filter((node) => node.checkVisibility());

function onKey(event) {
  const top = open.at(-1);
  if (!top) return;
  if (event.key === 'Escape' && top.onEscape) {
    event.preventDefault();
    top.onEscape();
    return;
  }
  if (event.key !== 'Tab') return;
  const inside = focusables(top.dialog);
  if (!inside.length) {
    event.preventDefault();
    return;
  }
  const first = inside[0];
  const last = inside.at(-1);
  const at = document.activeElement;
  if (!top.dialog.contains(at) || (event.shiftKey && at === first) || (!event.shiftKey && at === last)) {
    event.preventDefault();
    (event.shiftKey ? last : first).focus();
  }
}

document.addEventListener('keydown', onKey);

// Shows `dialog` and moves the focus to `focus` (or its first control). `onEscape` runs when the
// player presses Escape; leave it out where closing is not safe. A dialog that only informs may
// leave the focus where it is (`takeFocus` false): Tab still stays inside it.
export function showDialog(dialog, { focus, onEscape = null, takeFocus = true } = {}) {
  if (!open.some((entry) => entry.dialog === dialog)) {
    open.push({ dialog, onEscape, opener: document.activeElement });
  }
  dialog.hidden = false;
  if (!takeFocus) return;
  const target = focus ?? focusables(dialog)[0];
  if (target) target.focus();
  else {
    dialog.tabIndex = -1;
    dialog.focus();
  }
}

// Hides `dialog` and gives the focus back to the control that had it before.
export function hideDialog(dialog) {
  dialog.hidden = true;
  const index = open.findIndex((entry) => entry.dialog === dialog);
  if (index < 0) return;
  const [{ opener }] = open.splice(index, 1);
  if (opener?.isConnected && typeof opener.focus === 'function') opener.focus();
}
