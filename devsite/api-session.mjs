// Sessions: a one-time sign-in code is traded for a bearer token, with the verifier of the
// challenge the sign-in link carried; logout forgets it.

function token({ state, input }) {
  const issued = state.redeemCode(input.code, input.code_verifier);
  return issued ? { body: { token: issued } } : { status: 400, body: { result: 'invalid' } };
}

function logout({ state, session }) {
  state.closeSession(session.token);
  return { body: { result: 'ok' } };
}

export const routes = [
  // "missing" drops the token itself: the answer the launcher must survive without one.
  { method: 'POST', path: '/token', handler: token, optional: ['token'] },
  { method: 'POST', path: '/logout', auth: true, handler: logout },
];
