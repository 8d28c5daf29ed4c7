// The sample island: one shape from which both the calibrated map picture and the
// anonymous explored record are made, so the two faces of the map agree.
// World units are centimetres; the picture covers -450000..450000 on both axes (9 km).

const CELL = 10000;
const WORLD_HALF = 450000;
const GRID = 9; // one grid square per kilometre
const PICTURE_PX = 1024;

const LANDMARKS = [
  { name: 'Хойд намаг · Northern Swamp', x: -60000, y: -250000 },
  { name: 'Өндөрлөг · Highlands', x: 90000, y: -120000 },
  { name: 'Их нуур · Great Lake', x: -110000, y: -20000 },
  { name: 'Халуун рашаан · Hot Springs', x: 170000, y: 60000 },
  { name: 'Баруун хяр · Western Ridge', x: -240000, y: 90000 },
  { name: 'Өмнөд тал · Southern Plains', x: 10000, y: 210000 },
  { name: 'Зүүн бэлчир · Eastern Delta', x: 250000, y: 180000 },
];

// Pairs of landmarks joined by the trails that players walk most.
const TRAILS = [
  [0, 1],
  [0, 2],
  [1, 2],
  [1, 3],
  [2, 4],
  [2, 5],
  [3, 6],
  [4, 5],
  [5, 6],
];

function islandRadius(theta) {
  return (
    33 *
    CELL *
    (1 + 0.16 * Math.sin(3 * theta + 0.7) + 0.09 * Math.sin(5 * theta + 2.1) + 0.05 * Math.sin(11 * theta + 0.3))
  );
}

function onIsland(x, y) {
  return Math.hypot(x, y) < islandRadius(Math.atan2(y, x));
}

function distanceToSegment(px, py, a, b) {
  const dx = b.x - a.x;
  const dy = b.y - a.y;
  const t = Math.max(0, Math.min(1, ((px - a.x) * dx + (py - a.y) * dy) / (dx * dx + dy * dy)));
  return Math.hypot(px - (a.x + t * dx), py - (a.y + t * dy));
}

function trailDistance(x, y) {
  return Math.min(...TRAILS.map(([a, b]) => distanceToSegment(x, y, LANDMARKS[a], LANDMARKS[b])));
}

// Small seeded generator (mulberry32), so every start gives the same island.
function seededRandom(seed) {
  let s = seed >>> 0;
  return () => {
    s = (s + 0x6d2b79f5) >>> 0;
    let t = s;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

// The explored record: cells of 100 m that players visited, with hits that are much
// higher along the trails than in the wild parts of the island.
export function exploredRecord() {
  const random = seededRandom(20260403);
  const cells = [];
  const span = WORLD_HALF / CELL;
  for (let cy = -span; cy < span; cy++) {
    for (let cx = -span; cx < span; cx++) {
      const x = (cx + 0.5) * CELL;
      const y = (cy + 0.5) * CELL;
      if (!onIsland(x, y)) continue;
      const nearTrail = 1 - trailDistance(x, y) / (2 * CELL);
      const roll = random();
      if (nearTrail > 0) {
        cells.push([cx, cy, Math.round(40 + 260 * nearTrail * (0.6 + 0.4 * roll))]);
      } else if (roll < 0.75) {
        cells.push([cx, cy, 1 + Math.floor(random() ** 3 * 30)]);
      }
    }
  }
  return { cell: CELL, cells };
}

// Position on the picture, as fractions from its left and top edges.
export function pictureFraction(x, y) {
  return { u: (x + WORLD_HALF) / (2 * WORLD_HALF), v: (y + WORLD_HALF) / (2 * WORLD_HALF) };
}

function px(units) {
  return Math.round(((units + WORLD_HALF) / (2 * WORLD_HALF)) * PICTURE_PX * 10) / 10;
}

function outline(scale) {
  const points = [];
  for (let i = 0; i < 180; i++) {
    const theta = (i / 180) * 2 * Math.PI;
    const r = islandRadius(theta) * scale;
    points.push(`${px(Math.cos(theta) * r)},${px(Math.sin(theta) * r)}`);
  }
  return points.join(' ');
}

// The calibrated map picture as an SVG document.
export function mapSvg() {
  const grid = [];
  for (let k = 1; k < GRID; k++) {
    const at = (k * PICTURE_PX) / GRID;
    grid.push(
      `<line x1="${at}" y1="0" x2="${at}" y2="${PICTURE_PX}"/><line x1="0" y1="${at}" x2="${PICTURE_PX}" y2="${at}"/>`,
    );
  }
  const labels = [];
  for (let k = 0; k < GRID; k++) {
    const at = (k + 0.5) * (PICTURE_PX / GRID);
    labels.push(`<text x="${at}" y="22">${'ABCDEFGHI'[k]}</text><text x="14" y="${at + 5}">${k + 1}</text>`);
  }
  const trails = TRAILS.map(([a, b]) => {
    const p = LANDMARKS[a];
    const q = LANDMARKS[b];
    return `<line x1="${px(p.x)}" y1="${px(p.y)}" x2="${px(q.x)}" y2="${px(q.y)}"/>`;
  }).join('');
  // Names of the eastern landmarks go to the left of their dot, so they stay on the picture.
  const marks = LANDMARKS.map((m) => {
    const east = m.x > 150000;
    const label = `x="${px(m.x) + (east ? -10 : 10)}" y="${px(m.y) - 8}"${east ? ' text-anchor="end"' : ''}`;
    return `<circle cx="${px(m.x)}" cy="${px(m.y)}" r="6"/><text ${label}>${m.name}</text>`;
  }).join('');
  const lake = LANDMARKS[2];
  const kmPx = (100000 / (2 * WORLD_HALF)) * PICTURE_PX;
  return `<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 ${PICTURE_PX} ${PICTURE_PX}" width="${PICTURE_PX}" height="${PICTURE_PX}">
<defs><radialGradient id="sea" cx="50%" cy="50%" r="70%"><stop offset="0" stop-color="#16384a"/><stop offset="1" stop-color="#08161f"/></radialGradient></defs>
<rect width="${PICTURE_PX}" height="${PICTURE_PX}" fill="url(#sea)"/>
<polygon points="${outline(1.04)}" fill="#c9b27a" opacity="0.55"/>
<polygon points="${outline(1)}" fill="#46663f" stroke="#d8c48e" stroke-width="3"/>
<polygon points="${outline(0.72)}" fill="#3a5735"/>
<polygon points="${outline(0.38)}" fill="#6b6a4a" transform="translate(60 -70)"/>
<ellipse cx="${px(lake.x)}" cy="${px(lake.y)}" rx="46" ry="30" fill="#1f4e66" stroke="#8fb8c8" stroke-width="2"/>
<path d="M${px(lake.x) + 30},${px(lake.y) + 20} C 420,560 470,660 520,760 S 640,880 690,930" fill="none" stroke="#2c6a86" stroke-width="5"/>
<g stroke="#efe8d6" stroke-opacity="0.08" stroke-width="1">${grid.join('')}</g>
<g fill="#efe8d6" fill-opacity="0.45" font-family="sans-serif" font-size="14" text-anchor="middle">${labels.join('')}</g>
<g stroke="#f2dca4" stroke-width="3" stroke-dasharray="10 7" stroke-opacity="0.8">${trails}</g>
<g fill="#f2bb67" stroke="#070c09" stroke-width="2" font-family="sans-serif" font-size="16" paint-order="stroke">${marks}</g>
<g font-family="sans-serif" fill="#efe8d6"><text x="40" y="990" font-size="30" letter-spacing="6" font-weight="700">GATEWAY</text>
<line x1="${PICTURE_PX - 40 - kmPx}" y1="990" x2="${PICTURE_PX - 40}" y2="990" stroke="#efe8d6" stroke-width="3"/>
<text x="${PICTURE_PX - 40 - kmPx / 2}" y="978" font-size="14" text-anchor="middle">1 km</text></g>
</svg>
`;
}
