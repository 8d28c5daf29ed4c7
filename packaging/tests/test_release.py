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
import re
import shutil
import tempfile
import unittest
from pathlib import Path

from throwaway_release import (LINUX_PACKAGE, NOTES, PACKAGES, ROOT, SITE, VERSION, WINDOWS_PACKAGE, WORK, Keys,
                               TimeStampServer, Token, checked, copy_of_work_tree, release, run, sha256, signed,
                               the_release)

READ_RELEASE = ROOT / 'build/host/tests/read_release'
# Microsoft's own file, which keeps Microsoft's signature.
WEBVIEW2_LOADER = 'WebView2Loader.dll'


def is_pe_file(path):
    """Whether `path` is a Windows program or library (an MZ header leading to a PE header)."""
    with open(path, 'rb') as file:
        head = file.read(64)
        if len(head) < 64 or head[:2] != b'MZ':
            return False
        file.seek(int.from_bytes(head[60:64], 'little'))
        return file.read(4) == b'PE\0\0'


def assert_every_program_signed(test, installer, ca, signer, scratch, time_stamp_ca=None):
    """The installer and every PE file that 7z unpacks from it, the uninstaller NSIS wrote and any
    plugin included, verify against the authority `ca` and name `signer`, each time-stamped under
    `time_stamp_ca` when given; Microsoft's loader keeps Microsoft's signature intact (its root is
    in no bundle here, so its digest is what is checked)."""
    unpacked = scratch / 'unpacked'
    checked(['7z', 'x', '-y', f'-o{unpacked}', installer])
    programs = [installer] + sorted(path for path in unpacked.rglob('*') if path.is_file() and is_pe_file(path))
    names = [path.name for path in programs]
    for expected in ('zorv-launcher.exe', 'uninstall.exe', WEBVIEW2_LOADER):
        test.assertIn(expected, names)
    for program in programs:
        with test.subTest(str(program.relative_to(scratch) if program != installer else program.name)):
            if program.name == WEBVIEW2_LOADER:
                shown = run(['osslsigncode', 'verify', '-in', program]).stdout
                digests = re.findall(r'(?:Current|Calculated) message digest\s*:\s*([0-9A-F]+)', shown)
                test.assertEqual(len(digests), 2, shown)
                test.assertEqual(digests[0], digests[1], shown)
                test.assertIn('Subject: /C=US/ST=Washington/L=Redmond/O=Microsoft Corporation/CN=Microsoft Corporation',
                              shown)
                continue
            time_stamp = ['-TSA-CAfile', time_stamp_ca] if time_stamp_ca else []
            verified = run(['osslsigncode', 'verify', '-CAfile', ca, *time_stamp, '-in', program])
            test.assertEqual(verified.returncode, 0, verified.stdout + verified.stderr)
            test.assertIn(signer, verified.stdout)
            test.assertIn('Signature verification: ok', verified.stdout)
            if time_stamp_ca:
                test.assertIn('Timestamp Server Signature verification: ok', verified.stdout)


class OnTheRelease(unittest.TestCase):
    """Tests of the release of this test run, each class with a scratch folder of its own."""

    @classmethod
    def setUpClass(cls):
        cls.cut = the_release()
        cls.keys, cls.source, cls.notes = cls.cut.keys, cls.cut.source, cls.cut.notes
        cls.output, cls.result = cls.cut.output, cls.cut.result
        cls.scratch = Path(tempfile.mkdtemp(prefix=f'release-{cls.__name__}-'))

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.scratch, ignore_errors=True)

    def setUp(self):
        self.assertIsNone(self.cut.failure())


class Release(OnTheRelease):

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
        self.assertEqual(manifest['pub_date'],
                         checked(['date', '-u', '-d', f'@{commit_time}', '+%Y-%m-%dT%H:%M:%SZ']).strip())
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
        installer = self.output / WINDOWS_PACKAGE
        assert_every_program_signed(self, installer, self.keys.ca, 'Throwaway publisher', self.scratch)
        # Against another authority the same files fail, so the verification above means something.
        other_ca = self.scratch / 'other-ca.pem'
        checked(['openssl', 'req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-keyout', self.scratch / 'other-ca.key',
                 '-out', other_ca, '-days', '2', '-subj', '/CN=Another CA'])
        self.assertNotEqual(run(['osslsigncode', 'verify', '-CAfile', other_ca, '-in', installer]).returncode, 0)

    def test_without_a_notes_file_the_notes_are_the_versions_section_of_the_changelog(self):
        output = self.scratch / 'changelog-notes'
        linux = release(self.source, output, self.keys, '--only', 'linux', build=WORK / 'build')
        self.assertEqual(linux.returncode, 0, linux.stdout[-3000:] + linux.stderr[-3000:])
        section = checked([self.source / 'packaging/changelog-notes', VERSION, self.source / 'CHANGELOG.md'])
        notes = json.loads((output / 'latest.json').read_text())['notes']
        self.assertEqual(notes, section.rstrip('\n'))
        self.assertIn(section.splitlines()[0], (self.source / 'CHANGELOG.md').read_text())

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


class SigningWays(OnTheRelease):
    """The Windows half of the release signed with a key on a PKCS#11 token, and by an operator's
    sign command, each time-stamped by a local time-stamp server: either way every program in the
    installer verifies against the throwaway authority, names the signer it was given and carries
    the time stamp. They rebuild in the release's kept build folder, so a program signed earlier
    another way would show its old signer."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.time_stamps = TimeStampServer(cls.scratch / 'time-stamps')
        cls.addClassCleanup(cls.time_stamps.close)

    def windows_release(self, name, *signing, env=None):
        output = self.scratch / name
        cut = release(self.source, output, self.keys, '--only', 'windows', *signing,
                      '--timestamp-url', self.time_stamps.url, build=WORK / 'build', env=env)
        self.assertEqual(cut.returncode, 0, cut.stdout[-3000:] + cut.stderr[-3000:])
        return output / WINDOWS_PACKAGE, cut

    def test_a_key_on_a_pkcs11_token_with_the_pin_from_the_environment(self):
        token = Token(self.scratch / 'token', self.keys.token_key)
        installer, cut = self.windows_release('pkcs11', *token.settings(self.keys.token_chain),
                                              env={**token.env, 'ZORV_AUTHENTICODE_PIN': token.PIN})
        self.assertIn('Authenticode-signed by: CN=Throwaway token', cut.stdout)
        assert_every_program_signed(self, installer, self.keys.ca, 'CN=Throwaway token', self.scratch / 'pkcs11',
                                    self.time_stamps.ca)
        # The PIN is in no file the build keeps.
        build = WORK / 'build/windows'
        for kept in [build / 'CMakeCache.txt', build / 'build.ninja', *build.rglob('sign-authenticode')]:
            with self.subTest(kept.name):
                self.assertNotIn(token.PIN, kept.read_text())

    def test_an_operators_sign_command_for_each_program_in_order(self):
        calls = self.scratch / 'sign-command-calls'
        signer = self.scratch / 'signing-service'
        # A stand-in for a signing service's tool: it signs the first file into the second.
        signer.write_text(f"""#!/bin/sh
printf '%s\\n' "$(basename "$1")" >>'{calls}'
exec osslsigncode sign -pkcs12 '{self.keys.pfx}' -readpass '{self.keys.password}' -h sha256 \\
  -in "$1" -out "$2" >/dev/null
""")
        signer.chmod(0o755)
        installer, cut = self.windows_release('sign-command', '--sign-command', f'{signer} {{in}} {{out}}',
                                              '--authenticode-certificate', self.keys.publisher_chain)
        self.assertIn('Authenticode-signed by: CN=Throwaway publisher', cut.stdout)
        # The launcher before the installer packs it, the uninstaller as NSIS writes it, the installer last.
        signed_files = calls.read_text().splitlines()
        self.assertEqual(len(signed_files), 3, signed_files)
        self.assertEqual((signed_files[0], signed_files[2]), ('zorv-launcher.exe', WINDOWS_PACKAGE))
        assert_every_program_signed(self, installer, self.keys.ca, 'CN=Throwaway publisher',
                                    self.scratch / 'sign-command', self.time_stamps.ca)


class Refusals(unittest.TestCase):
    """Each unfit setting is refused before anything is built: no build folder appears."""

    @classmethod
    def setUpClass(cls):
        WORK.mkdir(exist_ok=True)
        cls.scratch = Path(tempfile.mkdtemp(prefix='release-refusals-'))
        cls.keys = Keys(cls.scratch)
        cls.token = Token(cls.scratch / 'token', cls.keys.token_key)
        cls.source = copy_of_work_tree(WORK / 'refusals-source')

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.scratch, ignore_errors=True)

    def test_refuses_unfit_settings(self):
        keys, token = self.keys, self.token
        mismatched = ['--update-secret-key', keys.other_secret]
        wrong_pin = self.scratch / 'wrong-pin'
        wrong_pin.write_text('999999\n')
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
            ('notes not UTF-8', {}, ['--notes-file', self.latin1_notes()], 'is not UTF-8'),
            ('signed without a time stamp', {}, signed(keys)[:-1], 'needs a time-stamp server'),
            ('two ways of signing', {}, [*signed(keys), '--sign-command', 'sign {in} {out}'], 'sign one way only'),
            ('a sign command without its output', {}, ['--sign-command', 'sign {in}', '--no-timestamp'],
             'names the unsigned file as {in} and the signed file it writes as {out}'),
            ('a token without a PIN', {'env': token.env}, [*token.settings(keys.token_chain), '--no-timestamp'],
             'PIN comes from'),
            ('a wrong PIN', {'env': token.env},
             [*token.settings(keys.token_chain), '--pkcs11-pin-file', wrong_pin, '--no-timestamp'], 'did not sign'),
            ('a certificate of another key', {'env': token.env},
             [*token.settings(keys.publisher_chain), '--pkcs11-pin-file', token.pin_file, '--no-timestamp'],
             'is not the key of the certificate'),
            ('an expired certificate for the token', {'env': token.env},
             [*token.settings(keys.folder / 'expired.pem'), '--pkcs11-pin-file', token.pin_file, '--no-timestamp'],
             'has expired'),
            ('no notes file', {}, ['--notes-file', self.scratch / 'missing.txt'], 'no file'),
        ]
        for name, settings, more, message in cases:
            with self.subTest(name):
                build, output = self.scratch / 'build', self.scratch / 'out'
                refused = release(self.source, output, keys, *more, build=build, **settings)
                self.assertEqual(refused.returncode, 1, refused.stdout + refused.stderr)
                self.assertIn(message, refused.stderr)
                self.assertFalse(build.exists())
                self.assertFalse(output.exists())

    def latin1_notes(self):
        notes = self.scratch / 'latin1-notes.txt'
        notes.write_bytes('Nouveauté\n'.encode('latin-1'))
        return notes

    def test_a_refused_run_leaves_the_output_folder_as_it_was(self):
        cases = [
            ('an empty folder, notes not UTF-8', lambda path: path.mkdir(), ['--notes-file', self.latin1_notes()],
             'is not UTF-8'),
            ('a file', lambda path: path.write_text('kept\n'), [], 'is not a folder'),
        ]
        for name, make, more, message in cases:
            with self.subTest(name):
                folder = Path(tempfile.mkdtemp(dir=self.scratch))
                output = folder / 'out'
                make(output)
                before = output.is_dir() and list(output.iterdir()), output.is_file() and output.read_text()
                refused = release(self.source, output, self.keys, *more, build=folder / 'build')
                self.assertEqual(refused.returncode, 1, refused.stdout + refused.stderr)
                self.assertIn(message, refused.stderr)
                self.assertEqual((output.is_dir() and list(output.iterdir()), output.is_file() and output.read_text()),
                                 before)
                self.assertEqual(sorted(path.name for path in folder.iterdir()), ['out'])

    def test_refuses_a_version_without_its_section_in_the_changelog(self):
        changelog = self.source / 'CHANGELOG.md'
        changelog.write_text(changelog.read_text().replace(f'## [{VERSION}]', '## [0.0.0]'))
        checked(['git', '-C', self.source, '-c', 'user.name=Release test', '-c', 'user.email=release-test@localhost',
                 'commit', '-q', '-a', '-m', 'A changelog without the version'])
        try:
            build = self.scratch / 'build'
            refused = release(self.source, self.scratch / 'out', self.keys, build=build)
            self.assertEqual(refused.returncode, 1, refused.stdout + refused.stderr)
            self.assertIn(f'has no section for version {VERSION}', refused.stderr)
            self.assertFalse(build.exists())
        finally:
            checked(['git', '-C', self.source, 'reset', '-q', '--hard', 'HEAD~1'])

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
