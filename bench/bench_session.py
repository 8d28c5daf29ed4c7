"""What the benchmarks share about their session: a private network namespace with a private
D-Bus session, a virtual display, servers on localhost, and the development website behind
them."""
import json
import os
import socket
import subprocess
import sys
import threading
import urllib.error
import urllib.request
from http.server import BaseHTTPRequestHandler
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT / 'e2e'))
from quiet_server import QuietServer  # noqa: E402
HOP_BY_HOP = {'connection', 'keep-alive', 'transfer-encoding', 'content-length'}

NAMESPACE_MARK = 'ZORV_BENCH_PRIVATE_SESSION'


def enter_private_session(script):
    """Runs `script` again, with this process's arguments, inside a private network namespace
    (its own loopback only: localhost:3262 is free there whatever runs on the machine) and a
    private D-Bus session (for the accessibility bus and libnotify). Returns inside it."""
    if os.environ.get(NAMESPACE_MARK) == '1':
        return
    os.environ[NAMESPACE_MARK] = '1'
    shell = 'ip link set lo up && exec dbus-run-session -- "$@"'
    os.execvp('unshare', ['unshare', '--net', '--', 'sh', '-c', shell, 'sh', '/usr/bin/python3', str(script),
                          *sys.argv[1:]])


def start_xvfb(width=1600, height=1000):
    """(Xvfb process, display name) of a fresh virtual display."""
    read_end, write_end = os.pipe()
    xvfb = subprocess.Popen(['Xvfb', '-displayfd', str(write_end), '-screen', '0', f'{width}x{height}x24',
                             '-nolisten', 'tcp'], pass_fds=[write_end], stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    os.close(write_end)
    with os.fdopen(read_end) as pipe:
        number = pipe.readline().strip()
    if not number:
        raise RuntimeError('Xvfb did not start')
    return xvfb, f':{number}'


class _QuietServer6(QuietServer):
    address_family = socket.AF_INET6


def serve_localhost(handler, port):
    """Serves `handler` on both loopback addresses (localhost may resolve to either), each in a
    thread of its own; returns the servers, for close_servers."""
    servers = [QuietServer(('127.0.0.1', port), handler)]
    if socket.has_ipv6:
        try:
            servers.append(_QuietServer6(('::1', port), handler))
        except OSError:
            pass
    for server in servers:
        threading.Thread(target=server.serve_forever, daemon=True).start()
    return servers


def close_servers(servers):
    for server in servers:
        server.shutdown()
        server.server_close()


def start_devsite():
    """The development website on free ports: (process, website origin, control origin)."""
    site = subprocess.Popen(['node', str(ROOT / 'devsite/server.mjs'), '--port', '0', '--control-port', '0'],
                            stdout=subprocess.PIPE, text=True, cwd=ROOT)
    line = site.stdout.readline()
    if 'control ' not in line:
        site.terminate()
        raise RuntimeError(f'the development website did not start: {line!r}')
    website = line.split('website ', 1)[1].split()[0]
    control = line.split('control ', 1)[1].split()[0]
    return site, website, control


def control_call(control, method, path, body=None):
    data = None if body is None else json.dumps(body).encode()
    request = urllib.request.Request(control + path, data=data, method=method,
                                     headers={'content-type': 'application/json'})
    with urllib.request.urlopen(request, timeout=10) as answer:
        return json.loads(answer.read() or b'null')


class ForwardingHandler(BaseHTTPRequestHandler):
    """localhost:3262 for a bench page: a subclass answers /__bench/* itself (with `answer_json`)
    and hands everything else to `forward`, which passes it to the website at `website` as it
    came."""

    website = None  # set by the subclass

    def log_message(self, *args):
        pass

    def answer_json(self, body):
        data = json.dumps(body).encode()
        self.send_response(200)
        self.send_header('Access-Control-Allow-Origin', '*')
        self.send_header('Content-Type', 'application/json')
        self.send_header('Content-Length', str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def forward(self):
        length = int(self.headers.get('Content-Length') or 0)
        body = self.rfile.read(length) if length else None
        headers = {k: v for k, v in self.headers.items() if k.lower() not in HOP_BY_HOP}
        request = urllib.request.Request(self.website + self.path, data=body, method=self.command, headers=headers)
        try:
            answer = urllib.request.urlopen(request, timeout=30)
        except urllib.error.HTTPError as error:
            answer = error
        with answer:
            data = answer.read()
            self.send_response(answer.status)
            for name, value in answer.headers.items():
                if name.lower() not in HOP_BY_HOP:
                    self.send_header(name, value)
        self.send_header('Content-Length', str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    do_OPTIONS = do_DELETE = do_PUT = forward
