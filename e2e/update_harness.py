"""What the self-update tests share: a proxy in front of the development website that holds
package downloads and records what the updater fetched, and the launcher that an installer
started in a private home.
"""
import hashlib
import http.client
import os
import signal
import subprocess
import threading
import urllib.parse
from http.server import BaseHTTPRequestHandler
from pathlib import Path

from harness import LAUNCH_TIMEOUT, SITE_PORT, HarnessError, wait_until
from processes import end_process
from quiet_server import QuietServer

# Where the installer puts the launcher, under the home.
INSTALLED = Path('.local/lib/zorv-launcher/zorv-launcher')
MANIFEST = '/download/latest.json'
UPDATER_AGENT = 'zorv-launcher/'
HOP_BY_HOP = {'connection', 'keep-alive', 'proxy-connection', 'transfer-encoding', 'content-length'}


def updating_title(version):
    return f'Updating to version {version}'


def package_being_downloaded(pid):
    """The file that launcher `pid` downloads a package into (in a private directory of its own)."""
    for descriptor in Path(f'/proc/{pid}/fd').iterdir():
        try:
            target = Path(os.readlink(descriptor))
        except OSError:
            continue
        if target.name == 'zorv-launcher-update.run' and target.parent.name.startswith('zorv-launcher-update-'):
            return target
    return None


def cache_value(build, name):
    """A setting of a CMake build folder, '' when it has none."""
    for line in (build / 'CMakeCache.txt').read_text().splitlines():
        if line.startswith(name + ':'):
            return line.split('=', 1)[1]
    return ''


def sha256(path):
    return hashlib.sha256(Path(path).read_bytes()).hexdigest()


class PackageGate:
    """The launcher's HTTP proxy (given to it as http_proxy, which its updater and its web view
    honour): passes every request on to the development website unchanged, but holds package
    downloads until opened. A download over loopback takes a few milliseconds; held, the page's
    update overlay stays up until the test has read it, and the launcher cannot finish updating
    before the test has found it in the accessibility tree. It also tells which launcher version
    asked for what (the updater names its version in its User-Agent), and the SHA-256 of each
    package it passed on."""

    def __init__(self):
        self.opened = threading.Event()
        self.holding = threading.Event()  # a package download is waiting
        self.update_requests = []  # (version, path) of every updater request
        self.delivered = {}  # path: SHA-256 of the package answered there
        gate = self

        class Forward(BaseHTTPRequestHandler):
            def forward(self):
                target = urllib.parse.urlsplit(self.path)  # a proxy request names the whole URL
                if (target.hostname, target.port) != ('localhost', SITE_PORT):
                    self.send_error(502, 'only the development website is proxied')
                    return
                agent = self.headers.get('user-agent', '')
                if agent.startswith(UPDATER_AGENT):
                    gate.update_requests.append((agent.removeprefix(UPDATER_AGENT), target.path))
                package = target.path.startswith('/download/') and target.path != MANIFEST
                if package:
                    gate.holding.set()
                    gate.opened.wait()
                length = int(self.headers.get('content-length') or 0)
                body = self.rfile.read(length) if length else None
                headers = {k: v for k, v in self.headers.items() if k.lower() not in HOP_BY_HOP}
                site = http.client.HTTPConnection('localhost', SITE_PORT, timeout=60)
                try:
                    site.request(self.command, target._replace(scheme='', netloc='').geturl() or '/',
                                 body, headers)
                    answer = site.getresponse()
                    data = answer.read()
                finally:
                    site.close()
                if package:
                    gate.delivered[target.path] = hashlib.sha256(data).hexdigest()
                self.send_response(answer.status, answer.reason)
                for name, value in answer.getheaders():
                    if name.lower() not in HOP_BY_HOP:
                        self.send_header(name, value)
                self.send_header('Content-Length', str(len(data)))
                self.send_header('Connection', 'close')
                self.end_headers()
                self.wfile.write(data)

            do_GET = do_POST = do_OPTIONS = forward

            def log_message(self, *args):
                pass

        # The tests end launchers mid-download on purpose.
        self.server = QuietServer(('127.0.0.1', 0), Forward)
        self.url = f'http://127.0.0.1:{self.server.server_address[1]}'
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def asked(self):
        """What the updater of each launcher version asked for, in order."""
        paths = {}
        for version, path in self.update_requests:
            paths.setdefault(version, []).append(path)
        return paths

    def open(self):
        self.opened.set()

    def close(self):
        self.open()  # lets a held request end
        self.server.shutdown()
        self.server.server_close()


class InstalledLauncher:
    """A launcher that the installer started: not a child of the test, so it is known by the
    program it runs. It offers what the desktop uses of a started process."""

    def __init__(self, pid, program):
        self.pid, self.program = pid, str(program)

    @classmethod
    def running(cls, program):
        processes = (cls(int(entry.name), program) for entry in Path('/proc').iterdir() if entry.name.isdigit())
        return [process for process in processes if process.poll() is None]

    def poll(self):
        """None while it runs; its exit status is its parent's to read, so an ended one gives 0."""
        try:
            return None if os.readlink(f'/proc/{self.pid}/exe') == self.program else 0
        except OSError:  # gone, or a zombie
            return 0

    def send_signal(self, sig):
        if self.poll() is None:
            os.kill(self.pid, sig)

    def terminate(self):
        self.send_signal(signal.SIGTERM)

    def kill(self):
        self.send_signal(signal.SIGKILL)

    def wait(self, timeout=None):
        try:
            wait_until(lambda: self.poll() is not None, timeout or LAUNCH_TIMEOUT, what=f'the end of {self.pid}')
        except HarnessError:
            raise subprocess.TimeoutExpired(self.program, timeout) from None
        return 0


def stop_installed(program):
    for launcher in InstalledLauncher.running(program):
        end_process(launcher, grace=10)


def launch_with_held_download(test, desktop, gate, binary):
    """Starts the launcher `binary` behind `gate` on a desktop whose website offers a newer version:
    (the launcher, the file it downloads the package into) once the gate holds the download."""
    launcher = desktop.launch(binary, wait_for_id='play', env={'http_proxy': gate.url})
    wait_until(gate.holding.is_set, LAUNCH_TIMEOUT, what='the package download')
    download = package_being_downloaded(launcher.pid)
    test.assertIsNotNone(download)
    return launcher, download


def update_to(test, desktop, gate, binary, version):
    """Starts the launcher `binary` behind `gate` on a desktop whose website offers `version`, and
    follows its update: the start-up check finds the version and downloads the package (held by
    the gate while the page shows the update under way), the launcher hands the package to its
    installer and ends, and the installer installs that version and starts it. Returns the
    installed launcher, running, once its page is in the accessibility tree; it is the desktop's
    launcher from then on."""
    installed = desktop.home / INSTALLED
    old, download = launch_with_held_download(test, desktop, gate, binary)
    desktop.wait_for_text('update-title', updating_title(version))
    test.assertTrue(desktop.is_showing('update-overlay'))
    test.assertFalse(installed.exists())

    gate.open()
    wait_until(lambda: old.poll() is not None, LAUNCH_TIMEOUT, what='the old launcher to end')
    test.assertEqual(old.returncode, 0)
    new = wait_until(lambda: InstalledLauncher.running(installed), LAUNCH_TIMEOUT,
                     what=f'a launcher running {installed}')[0]
    log = desktop.launcher_log.read_text(errors='replace')
    test.assertIn(f'installing version {version}', log)
    test.assertIn(f'version {version} installed', log)
    wait_until(lambda: not download.parent.exists(), what='the installer to remove the downloaded package')

    desktop.quit_launcher()
    desktop.launcher = new
    wait_until(desktop.app, LAUNCH_TIMEOUT, what='the installed launcher in the accessibility tree')
    desktop.element('play', LAUNCH_TIMEOUT)
    return new
