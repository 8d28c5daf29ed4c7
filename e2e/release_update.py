"""A release, end to end on Linux: a launcher of an earlier version (a developer build that trusts
the release's update key) is offered the release by the development website serving the folder
that packaging/release wrote; it downloads the release's signed makeself package, verifies and
installs it into the private home, and the installed release launcher starts.

The release layer (packaging/tests/test_update_from_release.py) cuts the release, builds the
earlier launcher and runs this module with the release folder and the earlier launcher's build
folder in the environment:

    ZORV_RELEASE_DIR=DIR ZORV_PREVIOUS_BUILD_DIR=BUILD_DIR e2e/run release_update

It is not one of e2e/run's own modules (test_*.py), since only the release layer has a release.
"""
import json
import os
import shutil
import subprocess
import tempfile
import unittest
import urllib.parse
from pathlib import Path

from harness import Desktop, HarnessError
from update_harness import (INSTALLED, MANIFEST, InstalledLauncher, PackageGate, cache_value, sha256, stop_installed,
                            update_to)


def from_environment(name):
    value = os.environ.get(name)
    if not value:
        raise HarnessError(f'{name} is not set: the release layer runs this module (see its doc)')
    return Path(value)


def release_sums(folder):
    """The SHA-256 of each file, as the release's SHA256SUMS lists them."""
    lines = (folder / 'SHA256SUMS').read_text().splitlines()
    return {name: digest for digest, name in (line.split('  ', 1) for line in lines)}


def unpacked_launcher(package, folder):
    """The launcher program inside a makeself package, unpacked without running its installer."""
    subprocess.run(['sh', package, '--noexec', '--nox11', '--quiet', '--target', folder], check=True,
                   stdout=subprocess.DEVNULL)
    return folder / 'zorv-launcher'


class UpdateToTheRelease(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.release = from_environment('ZORV_RELEASE_DIR')
        previous_build = from_environment('ZORV_PREVIOUS_BUILD_DIR')
        cls.previous = previous_build / 'zorv-launcher'
        cls.previous_version = cache_value(previous_build, 'ZORV_VERSION')
        manifest = json.loads((cls.release / 'latest.json').read_text())
        cls.version = manifest['version']
        cls.package = Path(urllib.parse.urlsplit(manifest['platforms']['linux-x86_64-makeself']['url']).path).name
        scratch = Path(tempfile.mkdtemp(prefix='zorv-e2e-release-'))
        cls.addClassCleanup(shutil.rmtree, scratch, True)
        cls.release_launcher = unpacked_launcher(cls.release / cls.package, scratch / 'unpacked')

    def test_the_previous_version_installs_the_release_and_the_release_launcher_starts(self):
        gate = PackageGate()
        self.addCleanup(gate.close)
        with Desktop() as desktop:
            installed = desktop.home / INSTALLED
            try:
                desktop.control('POST', '/state/update', {'mode': 'release', 'releaseDir': str(self.release)})
                new = update_to(self, desktop, gate, self.previous, self.version)

                # What the updater fetched is the release's own package, byte for byte.
                package_path = '/download/' + urllib.parse.quote(self.package)
                self.assertEqual(gate.delivered, {package_path: release_sums(self.release)[self.package]})
                self.assertEqual(gate.asked(), {self.previous_version: [MANIFEST, MANIFEST, package_path]})

                # The installed and running program is the release's launcher, recorded as its version.
                self.assertEqual((installed.parent / 'VERSION').read_text(), f'{self.version}\n')
                self.assertEqual(sha256(installed), sha256(self.release_launcher))
                self.assertEqual(sha256(f'/proc/{new.pid}/exe'), sha256(self.release_launcher))
                self.assertNotEqual(sha256(self.previous), sha256(self.release_launcher))

                # It started as the launcher does (its window shows the page), and it keeps running.
                self.assertIsNone(new.poll())
            finally:
                stop_installed(installed)
            self.assertEqual(InstalledLauncher.running(installed), [])


if __name__ == '__main__':
    unittest.main()
