// Proximity voice: LiveKit room tokens, and the near list built from simulated game
// positions. Only identities and gains leave the website, never positions.

import { AccessToken } from 'livekit-server-sdk';
import { nearList } from '../ui/voice-core.js';

function livekitConfigured(voice) {
  const lk = voice.livekit ?? {};
  return Boolean(lk.url && lk.key && lk.secret);
}

async function roomToken({ state }) {
  const voice = state.pieces.voice;
  if (!livekitConfigured(voice)) return { status: 503, body: { result: 'unavailable' } };
  const grant = new AccessToken(voice.livekit.key, voice.livekit.secret, {
    identity: voice.identity,
    name: state.pieces.me.user?.name ?? voice.identity,
    ttl: '6h',
  });
  grant.addGrant({ roomJoin: true, room: voice.room, canPublish: true, canSubscribe: true });
  return { body: { url: voice.livekit.url, token: await grant.toJwt() } };
}

function near({ state }) {
  const voice = state.pieces.voice;
  const positions = voice.positions ?? {};
  const here = positions[voice.identity] ?? null;
  if (!voice.inGame || !here) return { body: { inGame: false, near: [] } };
  const others = Object.entries(positions).map(([id, location]) => ({ id, location }));
  return { body: { inGame: true, near: nearList({ id: voice.identity, location: here }, others) } };
}

export const routes = [
  { method: 'POST', path: '/voice/token', auth: true, handler: roomToken },
  { method: 'GET', path: '/voice/near', auth: true, handler: near, optional: ['near'] },
];
