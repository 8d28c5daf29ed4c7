// Long lists: one list of the scenario made `count` entries long from its own samples, so the
// launcher can be tried against a website that sends thousands of news, players or cells.

const MINUTE = 60 * 1000;

// `count` entries made by `make(sample, i)` from the samples in turn.
const repeat = (samples, count, make) => Array.from({ length: count }, (_, i) => make(samples[i % samples.length], i));

// Steam IDs that no sample uses.
const steamId = (i) => String(76561190000000000n + BigInt(i));

// Each list: where it lives in the scenario pieces, and how to fill it.
export const LONG_LISTS = {
  news(pieces, count) {
    const list = pieces.updates.updates;
    pieces.updates.updates = repeat(list, count, (e, i) => ({
      ...e,
      title: `${e.title} ${i + 1}`,
      at: e.at - i * MINUTE,
    }));
  },
  events(pieces, count) {
    const list = pieces.status.events;
    pieces.status.events = repeat(list, count, (e, i) => ({
      ...e,
      id: `${e.id}-${i + 1}`,
      startAt: e.startAt + i * MINUTE,
    }));
  },
  history(pieces, count) {
    const points = pieces.me.points;
    points.history = repeat(points.history, count, (e) => ({ ...e }));
  },
  storage(pieces, count) {
    pieces.dino.slots = count;
    pieces.dino.stored = repeat(pieces.dino.stored, count, (e) => ({ ...e, status: 'stored' }));
  },
  shop(pieces, count) {
    pieces.me.shop = repeat(pieces.me.shop, count, (e, i) => ({ ...e, id: `${e.id}-${i + 1}` }));
  },
  packages(pieces, count) {
    const packages = pieces.me.packages;
    packages.list = repeat(packages.list, count, (e, i) => ({ ...e, title: `${e.title} ${i + 1}` }));
  },
  players(pieces, count) {
    pieces.admin.players = repeat(pieces.admin.players, count, (e, i) => ({ ...e, id: steamId(i) }));
  },
  // Everyone within a few metres of the player, so every one of them is heard.
  near(pieces, count) {
    const { positions, identity } = pieces.voice;
    const here = positions[identity];
    const others = Array.from({ length: count }, (_, i) => [
      steamId(i),
      { x: here.x + (i % 100) * 5, y: here.y + Math.floor(i / 100) * 5, z: here.z },
    ]);
    pieces.voice.positions = { [identity]: here, ...Object.fromEntries(others) };
  },
  // The explored record of the map (without its picture): cells side by side, row by row.
  cells(pieces, count) {
    const side = Math.ceil(Math.sqrt(count));
    const half = Math.floor(side / 2);
    pieces.map.picture = false;
    pieces.map.explored = {
      cell: 10000,
      cells: Array.from({ length: count }, (_, i) => [(i % side) - half, Math.floor(i / side) - half, (i % 7) + 1]),
    };
  },
};
