// Public launcher API: server status and news. No token needed.

function status({ state }) {
  const body = structuredClone(state.pieces.status);
  if (body.server && (body.server.now === null || body.server.now === undefined)) body.server.now = Date.now();
  return { body };
}

function updates({ state }) {
  return { body: structuredClone(state.pieces.updates) };
}

export const routes = [
  {
    method: 'GET',
    path: '/status',
    handler: status,
    optional: ['siteName', 'server', 'events', 'update', 'discordInvite', 'join'],
  },
  { method: 'GET', path: '/updates', handler: updates, optional: ['updates'] },
];
