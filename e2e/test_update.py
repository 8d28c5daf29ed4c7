"""Self-update, end to end: the real launcher (0.4.9) is offered a real 0.5.0 build, packaged
by packaging/build-installer and signed by the development website; it downloads, verifies and
installs it into the private home, and the installed 0.5.0 starts. A package that fails its
signature check is never run, and the page says so.
"""
import hashlib
import http.client
import os
import shutil
import signal
import subprocess
import tempfile
import threading
import unittest
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from pathlib import Path

from harness import LAUNCH_TIMEOUT, ROOT, SITE_PORT, Desktop, HarnessError, build_dir, wait_until

NEXT_VERSION = '0.5.0'
UPDATING_TITLE = f'Updating to version {NEXT_VERSION}'
FALSE_VERSION = '9.9.9'


def failed_text(version):
    return f'Could not install version {version}. Press Update to try again, or download it from the website.'


LATEST_TEXT = 'You have the latest version.'
INSTALLED = Path('.local/lib/zorv-launcher/zorv-launcher')
# What the installer writes into a home; none of it may appear in the real one.
INSTALL_PATHS = (INSTALLED, Path('.local/bin/zorv-launcher'),
                 Path('.local/share/applications/mn.zorvhold.launcher.desktop'))
MANIFEST = '/download/latest.json'
UPDATER_AGENT = 'zorv-launcher/'
HOP_BY_HOP = {'connection', 'keep-alive', 'proxy-connection', 'transfer-encoding', 'content-length'}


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
    for line in (build / 'CMakeCache.txt').read_text().splitlines():
        if line.startswith(name + ':'):
            return line.split('=', 1)[1]
    return ''


def run_logged(args, log):
    """Runs a build step; a failure shows the end of its output."""
    with open(log, 'ab') as out:
        status = subprocess.run(args, cwd=ROOT, stdout=out, stderr=subprocess.STDOUT).returncode
    if status != 0:
        raise HarnessError(f'{" ".join(map(str, args))} failed:\n{log.read_text(errors="replace")[-3000:]}')


def sha256(path):
    return hashlib.sha256(Path(path).read_bytes()).hexdigest()


def snapshot(home, paths):
    """What each path is (or that it is absent), links not followed."""
    def state(path):
        try:
            info = os.lstat(home / path)
            return info.st_mode, info.st_size, info.st_mtime_ns
        except FileNotFoundError:
            return None
    return {str(path): state(path) for path in paths}


class PackageGate:
    """The launcher's HTTP proxy (given to it as http_proxy, which its updater and its web view
    honour): passes every request on to the development website unchanged, but holds package
    downloads until opened. A download over loopback takes a few milliseconds; held, the page's
    update overlay stays up until the test has read it, and the launcher cannot finish updating
    before the test has found it in the accessibility tree. It also tells which launcher version
    asked for what: the updater names its version in its User-Agent."""

    def __init__(self):
        self.opened = threading.Event()
        self.holding = threading.Event()  # a package download is waiting
        self.update_requests = []  # (version, path) of every updater request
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
                if target.path.startswith('/download/') and target.path != MANIFEST:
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

        self.server = ThreadingHTTPServer(('127.0.0.1', 0), Forward)
        self.server.daemon_threads = True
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
        launcher.send_signal(signal.SIGTERM)
        try:
            launcher.wait(10)
        except subprocess.TimeoutExpired:
            launcher.kill()
            launcher.wait()


class SelfUpdate(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        """Builds the next version (incrementally, in build/next), with the update key of the
        running build, and packages it as the website offers it."""
        build = build_dir()
        cls.old_binary = build / 'zorv-launcher'
        cls.old_version = cache_value(build, 'ZORV_VERSION')
        public_key = cache_value(build, 'ZORV_UPDATE_PUBKEY_FILE')
        if not public_key:
            raise HarnessError(f'{build} has no update key (ZORV_UPDATE_PUBKEY_FILE); build it with scripts/build')
        cls.secret_key = Path(public_key).with_name('minisign.key')
        if not cls.secret_key.is_file():
            raise HarnessError(f'no secret key beside {public_key} to sign the update with')

        cls.scratch = Path(tempfile.mkdtemp(prefix='zorv-e2e-update-'))
        cls.addClassCleanup(shutil.rmtree, cls.scratch, True)
        next_build = build / 'next'
        log = cls.scratch / 'build.log'
        run_logged(['cmake', '-S', ROOT, '-B', next_build, '-G', 'Ninja', f'-DZORV_VERSION={NEXT_VERSION}',
                    f'-DZORV_UPDATE_PUBKEY_FILE={public_key}', '-DZORV_BUILD_TESTS=OFF',
                    '-DZORV_BUILD_BENCH=OFF'], log)
        run_logged(['cmake', '--build', next_build, '--target', 'zorv-launcher'], log)
        cls.next_binary = next_build / 'zorv-launcher'
        cls.package = cls.build_installer(next_build, NEXT_VERSION)
        # The running version's own package: genuine, signed, and older than any false offer.
        cls.old_package = cls.build_installer(build, cls.old_version)

    @classmethod
    def build_installer(cls, build, version):
        packaged = subprocess.run([ROOT / 'packaging/build-installer', build, version, cls.scratch],
                                  capture_output=True, text=True)
        if packaged.returncode != 0:
            raise HarnessError(f'build-installer failed:\n{packaged.stderr}')
        return packaged.stdout.strip().splitlines()[-1]

    def offer(self, desktop, mode, version=NEXT_VERSION, package=None, signed_version=None):
        desktop.control('POST', '/state/update', {'mode': mode, 'offerVersion': version,
                                                 'signedVersion': signed_version,
                                                 'packageFile': package or self.package,
                                                 'secretKey': str(self.secret_key)})

    def launch_with_held_download(self, desktop, gate):
        """Starts the running version, offered the next one, with its package download held by
        `gate`: (the launcher, the file it downloads the package into)."""
        self.offer(desktop, 'newer')
        launcher = desktop.launch(self.old_binary, wait_for_id='play', env={'http_proxy': gate.url})
        wait_until(gate.holding.is_set, LAUNCH_TIMEOUT, what='the package download')
        download = package_being_downloaded(launcher.pid)
        self.assertIsNotNone(download)
        return launcher, download

    def test_a_signed_newer_version_is_installed_and_started(self):
        real_home = Path(os.environ['HOME'])
        real_before = snapshot(real_home, INSTALL_PATHS)
        gate = PackageGate()
        self.addCleanup(gate.close)
        with Desktop() as desktop:
            installed = desktop.home / INSTALLED
            try:
                # The start-up check finds 0.5.0 and the install is under way, without a press.
                old, download = self.launch_with_held_download(desktop, gate)
                desktop.wait_for_text('update-title', UPDATING_TITLE)
                self.assertTrue(desktop.is_showing('update-overlay'))
                self.assertFalse(installed.exists())

                gate.open()
                wait_until(lambda: old.poll() is not None, LAUNCH_TIMEOUT, what='the old launcher to end')
                self.assertEqual(old.returncode, 0)
                new = wait_until(lambda: InstalledLauncher.running(installed), LAUNCH_TIMEOUT,
                                 what=f'a launcher running {installed}')[0]
                log = desktop.launcher_log.read_text(errors='replace')
                self.assertIn(f'installing version {NEXT_VERSION}', log)
                self.assertIn(f'version {NEXT_VERSION} installed', log)
                wait_until(lambda: not download.parent.exists(), what='the installer to remove the downloaded package')

                # The running program is the 0.5.0 build, and it knows it: its checks find no update.
                self.assertEqual(sha256(f'/proc/{new.pid}/exe'), sha256(self.next_binary))
                self.assertNotEqual(sha256(self.next_binary), sha256(self.old_binary))
                desktop.quit_launcher()
                desktop.launcher = new
                wait_until(desktop.app, LAUNCH_TIMEOUT, what='the new launcher in the accessibility tree')
                desktop.element('play', LAUNCH_TIMEOUT)
                desktop.press('check-updates')
                desktop.wait_for_text('update-bar', LATEST_TEXT)
                asked = gate.asked()
                package_path = '/download/' + urllib.parse.quote(Path(self.package).name)
                self.assertEqual(asked.pop(self.old_version), [MANIFEST, MANIFEST, package_path])
                self.assertEqual(set(asked.pop(NEXT_VERSION)), {MANIFEST})
                self.assertEqual(asked, {})
            finally:
                stop_installed(installed)
            self.assertEqual(InstalledLauncher.running(installed), [])
        self.assertEqual(snapshot(real_home, INSTALL_PATHS), real_before, 'the real home was changed')

    def test_ending_during_a_download_leaves_no_package_behind(self):
        # Each way a desktop or a terminal ends the launcher, alone or one right after another:
        # a hang-up during the end that SIGTERM began must not cut it short.
        endings = {
            'SIGTERM': [signal.SIGTERM],
            'SIGINT': [signal.SIGINT],
            'SIGHUP': [signal.SIGHUP],
            'SIGQUIT': [signal.SIGQUIT],
            'SIGTERM then SIGHUP': [signal.SIGTERM, signal.SIGHUP],
        }
        for name, signals in endings.items():
            with self.subTest(name):
                gate = PackageGate()
                self.addCleanup(gate.close)
                with Desktop() as desktop:
                    launcher, download = self.launch_with_held_download(desktop, gate)
                    for sig in signals:
                        launcher.send_signal(sig)
                    try:
                        status = launcher.wait(10)
                    finally:
                        desktop.quit_launcher()
                        gate.close()  # the held download ends while the website is still there
                    self.assertEqual(status, 0)
                    self.assertFalse(download.parent.exists(), 'the partial package was left behind')

    def test_a_download_of_a_killed_launcher_is_removed_at_the_next_start(self):
        gate = PackageGate()
        self.addCleanup(gate.close)
        with Desktop() as desktop:
            killed, download = self.launch_with_held_download(desktop, gate)
            killed.kill()
            killed.wait()
            self.assertTrue(download.parent.exists())

            # Recent, but its owner has ended: the next start removes it.
            self.offer(desktop, 'none')
            desktop.launch(self.old_binary, wait_for_id='play')
            wait_until(lambda: not download.parent.exists(), LAUNCH_TIMEOUT,
                       what='the next start to remove the killed launcher\'s download')

    def test_a_package_failing_its_checks_is_not_run(self):
        cases = {
            'tampered': dict(mode='tampered'),
            'wrong key': dict(mode='wrong-key'),
            # The running version's genuine package, offered as a far newer version.
            'rollback': dict(mode='newer', version=FALSE_VERSION, package=self.old_package,
                             signed_version=self.old_version),
        }
        for name, offer in cases.items():
            version = offer.get('version', NEXT_VERSION)
            with self.subTest(name), Desktop() as desktop:
                self.offer(desktop, **offer)
                desktop.launch(self.old_binary, wait_for_id='play')
                desktop.wait_for_text('update-bar', failed_text(version))
                self.assertFalse(desktop.is_showing('update-overlay'))
                desktop.wait_for_text('update-now', f'Update to {version}')
                self.assertTrue(desktop.is_showing('update-now'))
                self.assertIsNone(desktop.launcher.poll(), 'the launcher must keep running')
                self.assertFalse((desktop.home / '.local/lib').exists(), 'an installer ran')


if __name__ == '__main__':
    unittest.main()
