// A small wrapper in front of the development website for the broken-website tests: it
// passes every exchange through, over http or https, and lets a test change an answer on
// the way (a header, a field, a status, a redirect). Addresses that the website hands out
// are rewritten to the wrapper, so package downloads pass through it too.

import { createServer as createHttpServer } from 'node:http';
import { createServer as createHttpsServer } from 'node:https';

const HOP_HEADERS = new Set(['connection', 'keep-alive', 'transfer-encoding', 'content-length', 'date']);

// `target`: the website's origin; `tls`: {key, cert} for https. `tamper(answer)` may change
// {method, path, status, headers, body} in place.
export async function startProxy(target, { tls, tamper = () => {} } = {}) {
  const scheme = tls ? 'https' : 'http';
  let origin;
  const handler = async (req, res) => {
    const chunks = [];
    for await (const chunk of req) chunks.push(chunk);
    // The Host header names the wrapper; fetch sets the website's own.
    const headers = { ...req.headers };
    delete headers.host;
    const upstream = await fetch(target + req.url, {
      method: req.method,
      headers,
      body: chunks.length ? Buffer.concat(chunks) : undefined,
      redirect: 'manual',
    });
    const answer = {
      method: req.method,
      path: req.url,
      status: upstream.status,
      headers: Object.fromEntries([...upstream.headers].filter(([name]) => !HOP_HEADERS.has(name))),
      body: Buffer.from(await upstream.arrayBuffer()),
    };
    if (/json|html|text/.test(answer.headers['content-type'] ?? ''))
      answer.body = Buffer.from(answer.body.toString('utf8').replaceAll(target, origin));
    tamper(answer);
    const length = answer.status === 204 ? {} : { 'content-length': answer.body.length };
    res.writeHead(answer.status, { ...length, ...answer.headers });
    res.end(answer.body);
  };
  const server = tls ? createHttpsServer(tls, handler) : createHttpServer(handler);
  await new Promise((done) => server.listen(0, '127.0.0.1', done));
  origin = `${scheme}://localhost:${server.address().port}`;
  return {
    origin,
    close: () => {
      server.closeAllConnections();
      return new Promise((done) => server.close(done));
    },
  };
}
