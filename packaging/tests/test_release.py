"""packaging/release with throwaway keys (throwaway_release cuts the release of the test run from
a clean copy of this work tree, its changes committed there): what it writes is checked as the
launchers and Windows would check it, it refuses unfit settings before building anything, and a
second run from another folder gives the same release byte for byte.

    python3 -m unittest discover -s packaging/tests -v

The release builds are kept in build-release-test/ so that a later run rebuilds only what changed;
read_release comes from the developer build in build/ (scripts/build).
"""
import base64
import json
import shutil
import tempfile
import unittest
from pathlib import Path

from throwaway_release import (LINUX_PACKAGE, NOTES, PACKAGES, ROOT, SITE, VERSION, WINDOWS_PACKAGE, WORK, Keys,
                               checked, copy_of_work_tree, release, run, sha256, signed, the_release)

READ_RELEASE = ROOT / 'build/host/tests/read_release'


class Release(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.cut = the_release()
        cls.keys, cls.source, cls.notes = cls.cut.keys, cls.cut.source, cls.cut.notes
        cls.output, cls.result = cls.cut.output, cls.cut.result
        cls.scratch = Path(tempfile.mkdtemp(prefix='release-checks-'))

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.scratch, ignore_errors=True)

    def setUp(self):
        self.assertIsNone(self.cut.failure())

    def test_writes_both_packages_their_signatures_one_manifest_and_the_sums(self):
        names = sorted(path.name for path in self.output.iterdir())
        self.assertEqual(names, sorted([LINUX_PACKAGE, LINUX_PACKAGE + '.minisig', WINDOWS_PACKAGE,
                                        WINDOWS_PACKAGE + '.minisig', 'latest.json', 'SHA256SUMS']))
        sums = dict(reversed(line.split('  ', 1)) for line in (self.output / 'SHA256SUMS').read_text().splitlines())
        self.assertEqual(sums, {name: sha256(self.output / name) for name in names if name != 'SHA256SUMS'})
        self.assertIn('Authenticode-signed by: CN=Throwaway publisher', self.result.stdout)

    def test_each_package_is_signed_with_the_release_it_is_bound_to(self):
        for target, kind, package in PACKAGES:
            with self.subTest(package):
                verified = checked(['minisign', '-V', '-p', self.keys.public, '-m', self.output / package])
                self.assertIn(f'Trusted comment: zorv-launcher version={VERSION} target={target} kind={kind}',
                              verified)

    def test_the_manifest_offers_every_platform_key_with_the_notes(self):
        manifest = json.loads((self.output / 'latest.json').read_text())
        self.assertEqual(manifest['version'], VERSION)
        self.assertEqual(manifest['notes'], NOTES)
        commit_time = int(checked(['git', '-C', self.source, 'log', '-1', '--format=%ct']))
        self.assertEqual(manifest['pub_date'], checked(['date', '-u', '-d', f'@{commit_time}', '+%Y-%m-%dT%H:%M:%SZ']).strip())
        platforms = manifest['platforms']
        self.assertEqual(sorted(platforms), ['linux-x86_64', 'linux-x86_64-makeself', 'windows-x86_64',
                                             'windows-x86_64-nsis'])
        for target, kind, package in PACKAGES:
            for key in (target, f'{target}-{kind}'):
                self.assertEqual(platforms[key]['url'], f'{SITE}/download/{package}', key)
                self.assertEqual(base64.b64decode(platforms[key]['signature']),
                                 (self.output / f'{package}.minisig').read_bytes(), key)

    def test_the_launchers_updater_takes_the_release_for_both_targets(self):
        for target, kind, package in PACKAGES:
            with self.subTest(target):
                accepted = run([READ_RELEASE, self.output, SITE, self.keys.public, '0.0.1', target, kind])
                self.assertEqual((accepted.returncode, accepted.stdout), (0, f'{VERSION} {package}\n'))
        # The same folder under another key is refused, so the check above is the updater's own.
        refused = run([READ_RELEASE, self.output, SITE, self.keys.other_public, '0.0.1', 'linux-x86_64', 'makeself'])
        self.assertEqual(refused.returncode, 1, refused.stdout)

    def test_every_windows_program_carries_an_authenticode_signature_from_the_certificate(self):
        unpacked = self.scratch / 'unpacked'
        checked(['7z', 'x', '-y', f'-o{unpacked}', self.output / WINDOWS_PACKAGE])
        programs = [self.output / WINDOWS_PACKAGE, unpacked / 'zorv-launcher.exe', unpacked / 'uninstall.exe']
        for program in programs:
            with self.subTest(program.name):
                verified = run(['osslsigncode', 'verify', '-CAfile', self.keys.ca, '-in', program])
                self.assertEqual(verified.returncode, 0, verified.stdout + verified.stderr)
                self.assertIn('Throwaway publisher', verified.stdout)
                self.assertIn('Signature verification: ok', verified.stdout)
        # Against another authority the same files fail, so the verification above means something.
        other_ca = self.scratch / 'other-ca.pem'
        checked(['openssl', 'req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-keyout', self.scratch / 'other-ca.key',
                 '-out', other_ca, '-days', '2', '-subj', '/CN=Another CA'])
        self.assertNotEqual(run(['osslsigncode', 'verify', '-CAfile', other_ca, '-in', programs[0]]).returncode, 0)

    def test_a_second_run_from_another_folder_gives_the_same_release(self):
        source = copy_of_work_tree(WORK / 'other-source')
        self.assertEqual(checked(['git', '-C', source, 'rev-parse', 'HEAD']),
                         checked(['git', '-C', self.source, 'rev-parse', 'HEAD']))
        output = self.scratch / 'again'
        again = release(source, output, self.keys, *signed(self.keys), '--notes-file', self.notes,
                        build=WORK / 'other-build')
        self.assertEqual(again.returncode, 0, again.stdout[-3000:] + again.stderr[-3000:])

        def sums(folder):
            return {path.name: sha256(path) for path in folder.iterdir()}
        self.assertEqual(sums(output), sums(self.output))


class Refusals(unittest.TestCase):
    """Each unfit setting is refused before anything is built: no build folder appears."""

    @classmethod
    def setUpClass(cls):
        WORK.mkdir(exist_ok=True)
        cls.scratch = Path(tempfile.mkdtemp(prefix='release-refusals-'))
        cls.keys = Keys(cls.scratch)
        cls.source = copy_of_work_tree(WORK / 'refusals-source')

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.scratch, ignore_errors=True)

    def test_refuses_unfit_settings(self):
        keys = self.keys
        mismatched = ['--update-secret-key', keys.other_secret]
        cases = [
            ('another version', {'version': '9.9.9'}, [], f"version 9.9.9 is not the project's version {VERSION}"),
            ('plain http', {'site': 'http://zorvhold.example'}, [], 'needs ZORV_SITE_URL as https://'),
            ('a path', {'site': 'https://zorvhold.example/launcher'}, [], 'needs ZORV_SITE_URL as https://'),
            ('a port', {'site': 'https://zorvhold.example:8443'}, [], 'needs ZORV_SITE_URL as https://'),
            ('mismatched update keys', {}, mismatched, 'does not match the public key'),
            ('expired certificate', {}, ['--authenticode-pfx', keys.expired_pfx, '--authenticode-password-file',
                                         keys.password], 'has expired'),
            ('not for code signing', {}, ['--authenticode-pfx', keys.server_pfx, '--authenticode-password-file',
                                          keys.password], 'is not for code signing'),
            ('certificate without password', {}, ['--authenticode-pfx', keys.pfx], 'go together'),
        ]
        for name, settings, more, message in cases:
            with self.subTest(name):
                build = self.scratch / 'build'
                refused = release(self.source, self.scratch / 'out', keys, *more, build=build, **settings)
                self.assertEqual(refused.returncode, 1, refused.stdout + refused.stderr)
                self.assertIn(message, refused.stderr)
                self.assertFalse(build.exists())

    def test_refuses_a_dirty_work_tree(self):
        (self.source / 'stray-file').write_text('not committed\n')
        try:
            build = self.scratch / 'build'
            refused = release(self.source, self.scratch / 'out', self.keys, build=build)
            self.assertEqual(refused.returncode, 1)
            self.assertIn('the work tree has changes', refused.stderr)
            self.assertIn('stray-file', refused.stderr)
            self.assertFalse(build.exists())
        finally:
            (self.source / 'stray-file').unlink()


if __name__ == '__main__':
    unittest.main()
