"""The release of this test run (throwaway_release), installed end to end by the self-update of a
launcher of the version before it, built as a developer build that trusts the release's update
key:

- on Linux, that launcher runs as the real launcher (e2e/release_update.py: Xvfb, the
  accessibility tree, the development website in mode "release" serving the release folder),
  installs the release's makeself package into a private home, and the release launcher starts;
- on Windows under Wine, the update commands of that version (self_update_driver, with
  host/tests/windows/release_update_test.cpp, since Wine has no WebView2 runtime for the window)
  install the release's NSIS installer passively into a Wine prefix, and the installed program,
  the release's Authenticode-signed launcher, starts.

The earlier builds are kept in build-release-test/previous-linux and previous-windows, so that a
later run rebuilds only what changed.

The Linux launcher talks to the development website on localhost:3262, the address built into
developer builds. Where this machine allows it, that run has a network namespace of its own, with
only loopback, so nothing else on the machine can hold the port; elsewhere (a CI machine, which
has the port to itself) the port must be free, and the end-to-end harness says so when it is not.
"""
import base64
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

from throwaway_release import ROOT, VERSION, WINDOWS_PACKAGE, WORK, checked, run, the_release

sys.path.insert(0, str(ROOT / 'host/tests/windows'))
from development_website import Devsite  # noqa: E402 (found through the path above)


def earlier_version(version):
    """A version just before `version`: one patch, minor or major version lower."""
    major, minor, patch = (int(part) for part in re.match(r'(\d+)\.(\d+)\.(\d+)', version).groups())
    if patch:
        return f'{major}.{minor}.{patch - 1}'
    return f'{major}.{minor - 1}.0' if minor else f'{major - 1}.0.0'


PREVIOUS_VERSION = earlier_version(VERSION)


def build_previous(system, public_key, settings, targets):
    """Builds `targets` of a developer build of the earlier version that trusts `public_key`."""
    folder = WORK / f'previous-{system}'
    checked(['cmake', '-S', ROOT, '-B', folder, '-G', 'Ninja', f'-DZORV_VERSION={PREVIOUS_VERSION}',
             f'-DZORV_UPDATE_PUBKEY_FILE={public_key}', '-DZORV_BUILD_BENCH=OFF', *settings])
    checked(['cmake', '--build', folder, '--target', *targets])
    return folder


def private_network_available():
    """Whether this process may run a command in a network namespace of its own."""
    if not shutil.which('unshare') or not shutil.which('ip'):
        return False
    return subprocess.run(['unshare', '-n', 'ip', 'link', 'set', 'lo', 'up'], capture_output=True).returncode == 0


def with_only_loopback(command):
    """`command` in a network namespace of its own with loopback up, where the machine allows it."""
    if not private_network_available():
        return command
    return ['unshare', '-n', 'sh', '-c', 'ip link set lo up && exec "$@"', 'sh', *command]


def output_of(result):
    return result.stdout[-6000:] + result.stderr[-6000:]


class UpdateFromTheRelease(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.cut = the_release()
        cls.scratch = Path(tempfile.mkdtemp(prefix='release-update-'))
        cls.addClassCleanup(shutil.rmtree, cls.scratch, True)

    def setUp(self):
        self.assertIsNone(self.cut.failure())

    def test_the_earlier_linux_launcher_installs_the_release_and_the_release_launcher_starts(self):
        build = build_previous('linux', self.cut.keys.public, ['-DZORV_BUILD_TESTS=OFF'], ['zorv-launcher'])
        environment = {**os.environ, 'ZORV_RELEASE_DIR': str(self.cut.output), 'ZORV_PREVIOUS_BUILD_DIR': str(build)}
        ran = run(with_only_loopback([ROOT / 'e2e/run', 'release_update']), env=environment)
        self.assertEqual(ran.returncode, 0, output_of(ran))
        self.assertIn('Ran 1 test', ran.stderr)

    def test_the_earlier_windows_version_installs_the_release_and_the_release_launcher_starts(self):
        prefix = checked([ROOT / 'scripts/setup-windows']).splitlines()[-1]
        build = build_previous('windows', self.cut.keys.public,
                               [f'-DCMAKE_TOOLCHAIN_FILE={ROOT / "cmake/mingw-w64-x86_64.cmake"}',
                                f'-DZORV_WINDOWS_PREFIX={prefix}', '-DZORV_INSTALLER_KIND=nsis'],
                               ['zorv_release_update_test'])
        # The launcher program that the release's installer holds, signed with the release's certificate.
        unpacked = self.scratch / 'unpacked'
        checked(['7z', 'x', '-y', f'-o{unpacked}', self.cut.output / WINDOWS_PACKAGE])
        program = unpacked / 'zorv-launcher.exe'
        verified = run(['osslsigncode', 'verify', '-CAfile', self.cut.keys.ca, '-in', program])
        self.assertIn('Signature verification: ok', verified.stdout, output_of(verified))

        site = Devsite()
        self.addCleanup(site.close)
        site.offer(mode='release', releaseDir=str(self.cut.output))
        environment = {**os.environ, 'ZORV_TEST_WEBSITE': site.origin,
                       'ZORV_TEST_UPDATE_PUBKEY': base64.b64encode(self.cut.keys.public.read_bytes()).decode(),
                       'ZORV_TEST_RELEASE_VERSION': VERSION,
                       # Wine's drive Z: is this machine's root.
                       'ZORV_TEST_RELEASE_PROGRAM': f'Z:{program}'}
        ran = run([ROOT / 'scripts/wine-run', build / 'wine',
                   build / 'host/tests/windows/zorv_release_update_test.exe'], env=environment)
        self.assertEqual(ran.returncode, 0, output_of(ran))
        self.assertIn('[  PASSED  ] 1 test.', ran.stdout)


if __name__ == '__main__':
    unittest.main()
