// HTML building blocks for the pages the website shows in the browser, in the
// launcher's look: dark background, gold accents.

const ESCAPES = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' };

export function escapeHtml(value) {
  return String(value ?? '').replace(/[&<>"']/g, (c) => ESCAPES[c]);
}

const STYLE = `
*{box-sizing:border-box}
body{margin:0;min-height:100vh;background:#070c09;color:#efe8d6;font:16px 'Segoe UI',sans-serif;line-height:1.5}
a{color:#f2bb67}
header{display:flex;gap:1.5rem;align-items:center;padding:1rem 2rem;border-bottom:1px solid #e2a94f33}
header .brand{font-weight:700;letter-spacing:.12em;color:#f2bb67;text-decoration:none}
header nav a{margin-right:1rem;text-decoration:none;color:#efe8d6cc}
main{max-width:46rem;margin:0 auto;padding:2rem}
main.centre{max-width:none;min-height:100vh;display:grid;place-items:center;padding:1rem}
.box{max-width:28rem;padding:2rem;border:1px solid #e2a94f55;background:#0d1510}
h1{color:#f2bb67;font-size:1.4rem;margin:0 0 .75rem}
h2{color:#f2bb67;font-size:1.1rem;margin:1.5rem 0 .25rem}
.en{color:#efe8d6aa;font-size:.9rem;margin-top:-.4rem}
.muted{color:#efe8d699;font-size:.85rem}
.btn{display:inline-block;margin-top:1rem;padding:.7rem 1.6rem;border:0;border-radius:4px;background:#f2bb67;
  color:#070c09;font:600 1rem 'Segoe UI',sans-serif;cursor:pointer;text-decoration:none}
.btn:hover{background:#ffd08a}
article{padding:1rem 0;border-bottom:1px solid #e2a94f22}
time{color:#efe8d699;font-size:.85rem}
dl{display:grid;grid-template-columns:max-content 1fr;gap:.3rem 1.2rem}
dt{color:#efe8d699}dd{margin:0}
ol li{margin:.4rem 0}
`;

// A whole document. `body` is markup that the caller built with escapeHtml.
export function htmlPage({ title, body, bare = false }) {
  const header = bare
    ? ''
    : `<header><a class="brand" href="/">ZORV HOLD</a><nav><a href="/updates">Мэдээ</a><a href="/rules">Дүрэм</a><a href="/admin">Админ</a></nav></header>`;
  return `<!doctype html>
<html lang="mn">
<head><meta charset="utf-8"><meta name="viewport" content="width=device-width, initial-scale=1">
<title>${escapeHtml(title)}</title><style>${STYLE}</style></head>
<body>${header}${body}</body>
</html>
`;
}

// Paragraphs of a text whose paragraphs are separated by blank lines.
export function paragraphs(text) {
  return String(text ?? '')
    .split(/\n\s*\n/)
    .map((p) => p.trim())
    .filter(Boolean)
    .map((p) => `<p>${escapeHtml(p)}</p>`)
    .join('');
}

// "2026-10-03 03:05" in Ulaanbaatar time (UTC+8 all year).
export function ubTime(ms) {
  if (!Number.isFinite(ms)) return '–';
  return new Date(ms + 8 * 3600 * 1000).toISOString().slice(0, 16).replace('T', ' ');
}
