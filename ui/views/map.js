// Map view: the island as players explored it, or the website's picture with the player's marker.
import { cellShade, exploredView, mapStatusText } from '../format.js';
import { t } from '../i18n.js';
import { $, newestWins, onScreen } from '../page.js';
import { PERIOD_MS } from '../periods.js';
import { instantOf, isRecord, numberOf, textOf } from '../read.js';
import { ended, session } from '../session.js';

const mapLoad = newestWins();
// The answer last shown and the canvas size it was drawn at. The map is asked for every five
// seconds and mostly comes back the same; an identical answer is neither parsed nor drawn again.
let shownMap = null;
const canvasSize = () => `${$('map-canvas').clientWidth}x${$('map-canvas').clientHeight}`;

async function loadMap() {
  if (!onScreen('map')) return;
  if (!session.signedIn) {
    shownMap = null;
    $('map-box').hidden = true;
    $('map-status').textContent = mapStatusText(null, false);
    return;
  }
  const drawable = mapLoad();
  let text;
  let answer;
  try {
    text = await session.apiText('/map');
    if (!onScreen('map') || !drawable()) return;
    if (shownMap?.text === text && shownMap.size === canvasSize()) return;
    answer = JSON.parse(text);
  } catch (error) {
    if (!ended(error) && onScreen('map') && drawable()) {
      shownMap = null;
      $('map-status').textContent = t('Could not reach the server.');
    }
    return;
  }
  showMap(answer);
  shownMap = { text, size: canvasSize() };
}

// A fraction of the map picture: 0 to 1 from its left or top edge; anything else is absent.
const fractionOf = (v) => {
  const n = numberOf(v, null);
  return n !== null && n >= 0 && n <= 1 ? n : null;
};

// The player's position in the kinds the map draws.
const readPosition = (me) =>
  isRecord(me)
    ? {
        status: textOf(me.status),
        species: textOf(me.species),
        at: instantOf(me.at),
        u: fractionOf(me.u),
        v: fractionOf(me.v),
        x: numberOf(me.x, null),
        y: numberOf(me.y, null),
      }
    : null;

function showMap(answer) {
  const me = readPosition(answer?.me);
  const image = isRecord(answer?.image) && textOf(answer.image.url) ? answer.image : null;
  if (!image) {
    $('map-box').hidden = true;
    drawExplored(isRecord(answer?.explored) ? answer.explored : null, me);
    return;
  }
  $('map-canvas').hidden = true;
  const img = $('map-img');
  if (img.dataset.src !== image.url) {
    img.dataset.src = image.url;
    img.src = image.url;
  }
  $('map-box').hidden = false;
  placeMarker(me);
  $('map-status').textContent = mapStatusText(me, true);
}

function placeMarker(me) {
  const marker = $('marker');
  const status = me?.status;
  if ((status !== 'ok' && status !== 'last') || me.u === null || me.v === null) {
    marker.hidden = true;
    return;
  }
  const species = me.species;
  marker.style.left = `${me.u * 100}%`;
  marker.style.top = `${me.v * 100}%`;
  marker.classList.toggle('last', status === 'last');
  marker.classList.toggle('label-left', me.u > 0.5);
  marker.classList.toggle('label-below', me.v < 0.15);
  $('marker-label').textContent =
    status === 'last' ? (species ? `${t('Last seen')} · ${species}` : t('Last seen')) : species;
  marker.hidden = false;
}

const CELL = 10000;
const KM = 100000;

function drawExplored(explored, me) {
  const cells = (Array.isArray(explored?.cells) ? explored.cells : []).filter(
    (c) => Array.isArray(c) && numberOf(c[0], null) !== null && numberOf(c[1], null) !== null,
  );
  const cell = numberOf(explored?.cell) > 0 ? explored.cell : CELL;
  const live = me?.status === 'ok' && me.x !== null && me.y !== null ? me : null;

  const canvas = $('map-canvas');
  canvas.hidden = false;
  const width = canvas.clientWidth;
  const height = canvas.clientHeight;
  const ratio = window.devicePixelRatio || 1;
  canvas.width = Math.round(width * ratio);
  canvas.height = Math.round(height * ratio);
  const g = canvas.getContext('2d');
  g.setTransform(ratio, 0, 0, ratio, 0, 0);
  g.clearRect(0, 0, width, height);

  const fit = exploredView({ cells, cell, me: live, width, height });
  if (!fit) {
    $('map-status').textContent = t('The island map builds up from where players go. It fills in as people play.');
    return;
  }
  // Cells of equal hits share one colour, worked out once per group rather than once per cell.
  const byHits = new Map();
  let max = 0;
  for (const c of cells) {
    const hits = numberOf(c[2]);
    max = Math.max(max, hits);
    if (!byHits.has(hits)) byHits.set(hits, []);
    byHits.get(hits).push(c);
  }
  const origin = fit.toPx(0, 0);
  const step = cell * fit.scale;
  const size = Math.max(1.5, step) + 0.5;
  for (const [hits, group] of byHits) {
    const shade = cellShade(hits, max);
    const [r, gr, b] = [70 + 172 * shade, 110 + 77 * shade, 80 + 23 * shade].map(Math.round);
    g.fillStyle = `rgba(${r}, ${gr}, ${b}, ${0.35 + 0.6 * shade})`;
    for (const c of group) g.fillRect(origin.x + c[0] * step, origin.y + c[1] * step, size, size);
  }

  const km = KM * fit.scale;
  if (km > 20 && km < width / 2) {
    g.strokeStyle = 'rgba(239, 232, 214, 0.6)';
    g.lineWidth = 2;
    g.beginPath();
    g.moveTo(16, height - 18);
    g.lineTo(16 + km, height - 18);
    g.stroke();
    g.fillStyle = 'rgba(239, 232, 214, 0.8)';
    g.font = '12px "Segoe UI", sans-serif';
    g.fillText(t('1 km'), 16, height - 26);
  }

  if (live) {
    const { x, y } = fit.toPx(live.x, live.y);
    g.beginPath();
    g.arc(x, y, 7, 0, Math.PI * 2);
    g.fillStyle = '#f2bb67';
    g.fill();
    g.lineWidth = 2;
    g.strokeStyle = '#070c09';
    g.stroke();
    const species = live.species;
    if (species) {
      g.font = '600 12px Bahnschrift, sans-serif';
      g.fillStyle = '#efe8d6';
      g.fillText(species.toUpperCase(), x + 11, y - 9);
    }
  }

  const where = live
    ? 'Your position is the gold dot.'
    : me?.status === 'down'
      ? 'Could not reach the server.'
      : 'Join with a dinosaur to see your position.';
  $('map-status').textContent = t(
    'Island map from where players have been ({{areas}} areas). {{where}} Other players are never shown.',
    { areas: cells.length, where: t(where) },
  );
}

export const view = {
  name: 'map',
  // Opening the view loads the map at once and starts its refresh anew.
  refreshMs: PERIOD_MS.map,
  restartsOnOpen: true,
  load: loadMap,
  redraw() {
    if (shownMap) showMap(JSON.parse(shownMap.text));
    else if (!session.signedIn) $('map-status').textContent = mapStatusText(null, false);
  },
  // On the map view the signed-out text takes the place of the player's position.
  reset() {
    $('map-box').hidden = true;
    loadMap();
  },
};
