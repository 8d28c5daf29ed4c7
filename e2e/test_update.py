"""Self-update, end to end: the real launcher (0.4.9) is offered a real 0.5.0 build, packaged
by packaging/build-installer and signed by the development website; it downloads, verifies and
installs it into the private home, and the installed 0.5.0 starts. A package that fails its
signature check is never run, and the page says that this was why.
"""
import os
import shutil
import signal
import subprocess
import tempfile
import unittest
import urllib.parse
from pathlib import Path

from harness import LAUNCH_TIMEOUT, ROOT, Desktop, HarnessError, build_dir, wait_until
from update_harness import (INSTALLED, MANIFEST, InstalledLauncher, PackageGate, cache_value, launch_with_held_download,
                            sha256, stop_installed, update_to)

NEXT_VERSION = '0.5.0'
FALSE_VERSION = '9.9.9'


def signature_failed_text(version):
    # The bar's own text; its link "download it from the website" is an object of its own.
    return (f'Could not install version {version}: the package failed its signature check and was deleted. '
            'Press Update to try again, or')


LATEST_TEXT = 'You have the latest version.'
# What the installer writes into a home; none of it may appear in the real one.
INSTALL_PATHS = (INSTALLED, Path('.local/bin/zorv-launcher'),
                 Path('.local/share/applications/mn.zorvhold.launcher.desktop'))


def run_logged(args, log):
    """Runs a build step; a failure shows the end of its output."""
    with open(log, 'ab') as out:
        status = subprocess.run(args, cwd=ROOT, stdout=out, stderr=subprocess.STDOUT).returncode
    if status != 0:
        raise HarnessError(f'{" ".join(map(str, args))} failed:\n{log.read_text(errors="replace")[-3000:]}')


def snapshot(home, paths):
    """What each path is (or that it is absent), links not followed."""
    def state(path):
        try:
            info = os.lstat(home / path)
            return info.st_mode, info.st_size, info.st_mtime_ns
        except FileNotFoundError:
            return None
    return {str(path): state(path) for path in paths}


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
        return launch_with_held_download(self, desktop, gate, self.old_binary)

    def test_a_signed_newer_version_is_installed_and_started(self):
        real_home = Path(os.environ['HOME'])
        real_before = snapshot(real_home, INSTALL_PATHS)
        gate = PackageGate()
        self.addCleanup(gate.close)
        with Desktop() as desktop:
            installed = desktop.home / INSTALLED
            try:
                self.offer(desktop, 'newer')
                new = update_to(self, desktop, gate, self.old_binary, NEXT_VERSION)

                # The running program is the 0.5.0 build, and it knows it: its checks find no update.
                self.assertEqual(sha256(f'/proc/{new.pid}/exe'), sha256(self.next_binary))
                self.assertNotEqual(sha256(self.next_binary), sha256(self.old_binary))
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
                desktop.wait_for_text('update-bar', lambda t: t.startswith(signature_failed_text(version)))
                self.assertFalse(desktop.is_showing('update-overlay'))
                desktop.wait_for_text('update-now', f'Update to {version}')
                self.assertTrue(desktop.is_showing('update-now'))
                self.assertIsNone(desktop.launcher.poll(), 'the launcher must keep running')
                self.assertFalse((desktop.home / '.local/lib').exists(), 'an installer ran')


if __name__ == '__main__':
    unittest.main()
