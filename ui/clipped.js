// Text the layout cuts off with an ellipsis keeps its full text within reach: while an element
// that ends its text with an ellipsis (one line, or a clamp of several) is too small for it, its
// `title` holds the full text, which also reads out as its name. The titles follow every change
// of the page's texts, of what is shown, and of the window's or the text's size.

const TITLED = 'data-clipped-title';

const cutsWithEllipsis = (style) => style.textOverflow === 'ellipsis' || style.webkitLineClamp !== 'none';

const tooSmall = (node) => node.scrollWidth > node.clientWidth + 1 || node.scrollHeight > node.clientHeight + 1;

function markClipped() {
  for (const node of document.body.querySelectorAll('*')) {
    if (node.hasAttribute('title') && !node.hasAttribute(TITLED)) continue;
    const full = node.textContent.replace(/\s+/g, ' ').trim();
    const cut = full !== '' && node.checkVisibility() && cutsWithEllipsis(getComputedStyle(node)) && tooSmall(node);
    if (cut) {
      node.title = full;
      node.setAttribute(TITLED, '');
    } else if (node.hasAttribute(TITLED)) {
      node.removeAttribute('title');
      node.removeAttribute(TITLED);
    }
  }
}

export function keepClippedTextsTitled() {
  new MutationObserver(markClipped).observe(document.body, {
    subtree: true,
    childList: true,
    characterData: true,
    attributes: true,
    attributeFilter: ['hidden', 'class', 'style'],
  });
  new ResizeObserver(markClipped).observe(document.documentElement);
  markClipped();
}
