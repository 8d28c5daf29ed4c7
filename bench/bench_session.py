"""What the benchmarks share about their session: a private network namespace with a private
D-Bus session, a virtual display, and servers on localhost."""
import os
import socket
import subprocess
import sys
import threading
from http.server import ThreadingHTTPServer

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


class _QuietServer(ThreadingHTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        # A program ended while its request was answered: nothing to report.
        if not isinstance(sys.exc_info()[1], ConnectionError):
            super().handle_error(request, client_address)


class _QuietServer6(_QuietServer):
    address_family = socket.AF_INET6


def serve_localhost(handler, port):
    """Serves `handler` on both loopback addresses (localhost may resolve to either), each in a
    thread of its own; returns the servers, for close_servers."""
    servers = [_QuietServer(('127.0.0.1', port), handler)]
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
