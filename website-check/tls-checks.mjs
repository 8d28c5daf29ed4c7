// The TLS version rule: the website and each host its packages come from must complete a
// TLS 1.2 handshake, since the launcher on Windows 10 (WinHTTP) has no TLS 1.3.

import { connect } from 'node:tls';
import { DeadlineError } from './http.mjs';
import { SKIP } from './report.mjs';

const HANDSHAKE_MS = 8000;

// Completes a handshake offering TLS 1.2 alone, with the certificate checked as usual.
// Answers the problem in words, or ''.
function tls12Problem(origin, deadline) {
  const { hostname, port } = new URL(origin);
  const host = hostname.replace(/^\[(.*)\]$/, '$1');
  return new Promise((resolve, reject) => {
    const socket = connect({
      host,
      port: Number(port || 443),
      servername: host,
      minVersion: 'TLSv1.2',
      maxVersion: 'TLSv1.2',
      signal: deadline,
    });
    socket.setTimeout(HANDSHAKE_MS, () => socket.destroy(new Error(`no handshake within ${HANDSHAKE_MS} ms`)));
    socket.once('secureConnect', () => {
      socket.end();
      resolve('');
    });
    socket.once('error', (error) => {
      if (deadline?.aborted) return reject(new DeadlineError());
      resolve(
        `${origin} completes no TLS 1.2 handshake (${error.code ?? error.message}); the launcher on Windows 10 speaks TLS 1.2 and nothing newer`,
      );
    });
  });
}

export async function checkTls(site) {
  const origins = [site.base, ...[...site.downloadOrigins].filter((origin) => origin !== site.base)];
  for (const origin of origins) {
    const endpoint = origin === site.base ? 'website' : `download ${new URL(origin).host}`;
    site.report.step(endpoint);
    if (!origin.startsWith('https://')) site.report.add(endpoint, 'TLS 1.2', SKIP, 'not https://');
    else site.report.expect(endpoint, 'TLS 1.2', await tls12Problem(origin, site.deadline));
  }
}
