// Pages the launcher opens in the player's browser ("/", "/updates", "/rules",
// "/admin"), the QPay invoice page, and the pictures the launcher shows.

import { readFileSync } from 'node:fs';
import { escapeHtml, htmlPage, paragraphs, ubTime } from './html.mjs';
import { send, sendHtml } from './http-util.mjs';
import { mapSvg } from './island.mjs';

const SVG = 'image/svg+xml';
const PICTURES = new Map([
  ['/img/avatar.svg', readFileSync(new URL('./img/avatar.svg', import.meta.url))],
  ['/img/map.svg', Buffer.from(mapSvg(), 'utf8')],
]);

const RULES = [
  ['Бусад тоглогчийг доромжлохгүй, хүндэтгэлтэй харилцана.', 'Be respectful; no insults or harassment.'],
  [
    'Өвсөн тэжээлтэн махан идэштэнтэй нийлж ан хийхийг (cross-teaming) хориглоно.',
    'No cross-teaming between herbivores and carnivores.',
  ],
  ['Сүрэг 6-аас ихгүй байна.', 'Groups of at most 6.'],
  [
    'Сервер дахин асахын өмнөх 10 минутад хадгалалт ажиллахгүй.',
    'Storage is closed in the last 10 minutes before a restart.',
  ],
  ['Алдаа ашиглахыг хориглоно; олсон бол админд мэдэгдээрэй.', 'No exploits; report bugs to an admin.'],
  ['Discord-ын дүрэм мөн адил хүчинтэй.', 'The Discord rules apply here too.'],
];

function home(devsite) {
  const { siteName, server, events = [], discordInvite, join } = devsite.state.pieces.status;
  const serverInfo = server
    ? `<dl><dt>Сервер</dt><dd>${escapeHtml(server.name)}</dd>
<dt>Төлөв</dt><dd>${server.up ? 'Онлайн · Online' : 'Дахин асаж байна · Restarting'}</dd>
<dt>Тоглогчид</dt><dd>${escapeHtml(server.online ?? '–')} / ${escapeHtml(server.max ?? 100)}</dd>
<dt>Газрын зураг</dt><dd>Gateway</dd>
<dt>Дахин асах</dt><dd>${escapeHtml(server.nextRestart ? ubTime(server.nextRestart) : '–')}</dd>
${join ? `<dt>IP</dt><dd>${escapeHtml(join)}</dd>` : ''}</dl>`
    : '<p class="muted">Серверийн мэдээлэл алга. No server information.</p>';
  const eventList = events.length
    ? `<ul>${events.map((e) => `<li>${escapeHtml(e.name)} · ${escapeHtml(ubTime(e.startAt))}</li>`).join('')}</ul>`
    : '<p class="muted">Эвент алга.</p>';
  return htmlPage({
    title: siteName || 'ZORV HOLD',
    body: `<main><h1>${escapeHtml(siteName || 'ZORV HOLD')}</h1>
<p class="en">The Isle · Evrima · Mongolian community server</p>
${serverInfo}
<h2>Эвентүүд · Events</h2>${eventList}
${typeof discordInvite === 'string' && discordInvite.startsWith('https://') ? `<p><a class="btn" href="${escapeHtml(discordInvite)}">Discord</a></p>` : ''}</main>`,
  });
}

function updates(devsite) {
  const list = devsite.state.pieces.updates.updates ?? [];
  const articles = list
    .map(
      (u) =>
        `<article><h2>${escapeHtml(u.title)}</h2><time>${escapeHtml(ubTime(u.at))}</time>${paragraphs(u.body)}</article>`,
    )
    .join('');
  return htmlPage({
    title: 'Мэдээ · Updates',
    body: `<main><h1>Мэдээ</h1><p class="en">Server updates</p>${articles || '<p class="muted">Мэдээ алга.</p>'}</main>`,
  });
}

function rules() {
  const items = RULES.map(
    ([mn, en]) => `<li>${escapeHtml(mn)}<br><span class="muted">${escapeHtml(en)}</span></li>`,
  ).join('');
  return htmlPage({
    title: 'Дүрэм · Rules',
    body: `<main><h1>Серверийн дүрэм</h1><p class="en">Server rules</p><ol>${items}</ol></main>`,
  });
}

function admin() {
  return htmlPage({
    title: 'Админ самбар · Admin panel',
    body: `<main><h1>Админ самбар</h1><p class="en">Admin panel</p>
<p>Самбарыг ашиглахын тулд Steam-ээр нэвтэрнэ үү. Зөвхөн серверийн админууд нэвтэрнэ.</p>
<p class="en">Sign in with Steam to use the panel. Only the server's administrators get in.</p>
<p class="muted">Хөгжүүлэлтийн сайт: бүрэн самбар зөвхөн нийгэмлэгийн сайт дээр байна. Development website: the full panel lives on the community website.</p></main>`,
  });
}

function download() {
  return htmlPage({
    title: 'Лаунчер татах · Download the launcher',
    body: `<main><h1>Лаунчер татах</h1><p class="en">Download the launcher</p>
<p>Windows болон Linux-ийн суулгагчийг эндээс татна уу.</p>
<p class="en">The installers for Windows and Linux are offered here.</p>
<p class="muted">Development website: the packages the update mode names are served under /download/.</p></main>`,
  });
}

function invoice(devsite, id) {
  const invoices = devsite.state.pieces.vip.invoices ?? {};
  const found = Object.hasOwn(invoices, id) ? invoices[id] : null;
  if (!found) return null;
  return htmlPage({
    title: 'QPay нэхэмжлэх · Invoice',
    body: `<main><h1>QPay нэхэмжлэх</h1><p class="en">Invoice ${escapeHtml(id)}</p>
<dl><dt>Багц</dt><dd>${escapeHtml(found.title)}</dd><dt>Дүн</dt><dd>${escapeHtml(Number(found.amount).toLocaleString('en-US'))}₮</dd>
<dt>Төлөв</dt><dd>${found.status === 'paid' ? 'Төлөгдсөн · Paid' : 'Хүлээгдэж байна · Waiting for payment'}</dd></dl>
<p class="muted">Development website: mark the invoice paid through the control interface.</p></main>`,
  });
}

function notFound() {
  return htmlPage({ title: 'Олдсонгүй', body: '<main><h1>Олдсонгүй</h1><p class="en">Page not found.</p></main>' });
}

export function handlePage(devsite, req, res, url) {
  if (req.method !== 'GET' && req.method !== 'HEAD') return sendHtml(res, 405, notFound(), { allow: 'GET, HEAD' });
  const path = url.pathname;
  if (PICTURES.has(path)) return send(res, 200, SVG, PICTURES.get(path), { 'cache-control': 'max-age=3600' });
  const pages = { '/': home, '/updates': updates, '/rules': rules, '/admin': admin, '/download': download };
  if (Object.hasOwn(pages, path)) return sendHtml(res, 200, pages[path](devsite));
  const invoiceId = /^\/invoice\/([0-9a-f]{1,64})$/.exec(path)?.[1];
  const invoicePage = invoiceId ? invoice(devsite, invoiceId) : null;
  if (invoicePage) return sendHtml(res, 200, invoicePage);
  sendHtml(res, 404, notFound());
}
