// The player's text size, "Text size" 100 % / 115 % / 130 % at the sidebar's foot: the page's
// release web view takes no zoom keys, so the page scales its own text. Remembered on this computer.
import { onClick, store, stored } from './page.js';

export const TEXT_SIZE_KEY = 'zorv.textsize';
export const TEXT_SIZES = Object.freeze(['100', '115', '130']);

// The remembered size, or 100 % for none or one the page does not offer.
export function textSize() {
  const size = stored(TEXT_SIZE_KEY, null);
  return TEXT_SIZES.includes(size) ? size : TEXT_SIZES[0];
}

function showTextSize(size) {
  document.documentElement.dataset.textSize = size;
  for (const button of document.querySelectorAll('#text-size [data-text-size]')) {
    button.setAttribute('aria-pressed', String(button.dataset.textSize === size));
  }
}

export function bindTextSize() {
  for (const button of document.querySelectorAll('#text-size [data-text-size]')) {
    onClick(button, () => {
      store(TEXT_SIZE_KEY, button.dataset.textSize);
      showTextSize(button.dataset.textSize);
    });
  }
  showTextSize(textSize());
}
