// Result-code answers of the website's actions. A queue in a scenario piece, filled
// through the control interface, decides the next answers; otherwise the action's
// own logic does.

// Takes the next queued answer of a piece: a code ("cooldown") or a whole answer
// ({"result": "play", "needMin": 25}, optionally with "httpStatus").
export function takeQueued(piece) {
  if (!Array.isArray(piece.queue) || piece.queue.length === 0) return null;
  const next = piece.queue.shift();
  return typeof next === 'string' ? { result: next } : next;
}

// "ok" answers 200; any other code is a refusal and answers 400, unless the answer
// names its own status.
export function resultReply(answer) {
  const { httpStatus, ...body } = answer;
  return { status: httpStatus ?? (body.result === 'ok' ? 200 : 400), body };
}
