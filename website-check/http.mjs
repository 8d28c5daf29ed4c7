// One HTTP exchange as the checker sees it: never follows redirects (each one is judged),
// gives up after the launcher's time-out, and times the whole answer, body included.

export async function request(url, { method = 'GET', headers = {}, body, timeoutMs, readBody = true } = {}) {
  const started = performance.now();
  const elapsed = () => Math.round(performance.now() - started);
  const controller = new AbortController();
  const timer = setTimeout(() => controller.abort(), timeoutMs);
  try {
    const res = await fetch(url, {
      method,
      headers: body === undefined ? headers : { 'content-type': 'application/json', ...headers },
      body: body === undefined ? undefined : JSON.stringify(body),
      redirect: 'manual',
      signal: controller.signal,
    });
    let text = '';
    if (readBody) text = await res.text();
    else await res.body?.cancel();
    return { url, status: res.status, headers: res.headers, text, ms: elapsed() };
  } catch (error) {
    const timedOut = controller.signal.aborted;
    return { url, error: timedOut ? `no answer within ${timeoutMs} ms` : networkReason(error), timedOut, ms: elapsed() };
  } finally {
    clearTimeout(timer);
  }
}

// The cause of a failed connection in words (fetch hides it in `cause`).
function networkReason(error) {
  const cause = error.cause ?? error;
  const reasons = {
    ECONNREFUSED: 'the connection was refused',
    ECONNRESET: 'the connection was closed without an answer',
    ENOTFOUND: 'the host name does not resolve',
    EAI_AGAIN: 'the host name does not resolve',
    UND_ERR_SOCKET: 'the connection was closed without an answer',
  };
  return reasons[cause.code] ?? `${cause.code ? `${cause.code}: ` : ''}${cause.message ?? error.message}`;
}

// The body as JSON, or undefined.
export function jsonOf(answer) {
  try {
    return JSON.parse(answer.text);
  } catch {
    return undefined;
  }
}

// The media type of an answer without its parameters: "application/json".
export function mediaType(answer) {
  return (answer.headers?.get('content-type') ?? '').split(';')[0].trim().toLowerCase();
}
