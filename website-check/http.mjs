// One HTTP exchange as the checker sees it: never follows redirects (each one is judged),
// gives up after the launcher's time-out or when the whole run's deadline passes, reads at
// most `maxBytes` of a body, and times the whole answer, body included.

// Thrown when the run's deadline has passed: no check after it can be trusted to finish.
export class DeadlineError extends Error {}

// The body, read until its end or until it holds more than `maxBytes`: {text, tooLarge}.
async function readCapped(res, maxBytes) {
  const chunks = [];
  let size = 0;
  for await (const chunk of res.body ?? []) {
    size += chunk.length;
    if (size > maxBytes) {
      await res.body.cancel().catch(() => {});
      return { text: '', tooLarge: true };
    }
    chunks.push(chunk);
  }
  return { text: Buffer.concat(chunks).toString('utf8'), tooLarge: false };
}

export async function request(
  url,
  { method = 'GET', headers = {}, body, timeoutMs, readBody = true, maxBytes = Infinity, deadline } = {},
) {
  const started = performance.now();
  const elapsed = () => Math.round(performance.now() - started);
  if (deadline?.aborted) throw new DeadlineError();
  const controller = new AbortController();
  const timer = setTimeout(() => controller.abort(), timeoutMs);
  const signal = deadline ? AbortSignal.any([controller.signal, deadline]) : controller.signal;
  try {
    const res = await fetch(url, {
      method,
      headers: body === undefined ? headers : { 'content-type': 'application/json', ...headers },
      body: body === undefined ? undefined : JSON.stringify(body),
      redirect: 'manual',
      signal,
    });
    let text = '';
    if (readBody) {
      const read = await readCapped(res, maxBytes);
      if (read.tooLarge)
        return {
          url,
          error: `the answer is longer than ${maxBytes} bytes, more than the launcher reads`,
          tooLarge: true,
          ms: elapsed(),
        };
      text = read.text;
    } else await res.body?.cancel();
    return { url, status: res.status, headers: res.headers, text, ms: elapsed() };
  } catch (error) {
    if (deadline?.aborted) throw new DeadlineError();
    const timedOut = controller.signal.aborted;
    return {
      url,
      error: timedOut ? `no answer within ${timeoutMs} ms` : networkReason(error),
      timedOut,
      ms: elapsed(),
    };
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
