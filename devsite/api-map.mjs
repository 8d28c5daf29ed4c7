// The map: the calibrated picture with the player's position, or, without a picture,
// the explored record of the island.

import { absoluteUrl } from './http-util.mjs';

function map({ state, origin }) {
  const piece = state.pieces.map;
  const me = structuredClone(piece.me ?? null);
  if (piece.picture) {
    return { body: { image: { ...piece.image, url: absoluteUrl(origin, piece.image?.url) }, me } };
  }
  return { body: { image: null, me, explored: structuredClone(piece.explored ?? null) } };
}

export const routes = [
  {
    method: 'GET',
    path: '/map',
    auth: true,
    handler: map,
    optional: ['me.species', 'me.at', 'explored.cell', 'explored.cells'],
  },
];
