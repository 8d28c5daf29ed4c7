"""packaging/release with throwaway keys: a minisign pair and a code-signing certificate from a
throwaway certificate authority, both made here. The command runs from a clean copy of this work
tree (its changes committed there); what it writes is checked as the launchers and Windows would
check it, it refuses unfit settings before building anything, and a second run from another
folder gives the same Windows installer byte for byte.

    python3 -m unittest discover -s packaging/tests -v

The release builds are kept in build-release-test/ so that a later run rebuilds only what changed;
read_release comes from the developer build in build/ (scripts/build).
"""
import base64
import hashlib
import json
import os
import re
import shutil
import subprocess
import tempfile
import unittest
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
WORK = ROOT / 'build-release-test'
READ_RELEASE = ROOT / 'build/host/tests/read_release'
SITE = 'https://zorvhold.example'
VERSION = re.search(r'set\(ZORV_VERSION "([^"]+)"', (ROOT / 'host/CMakeLists.txt').read_text()).group(1)
LINUX_PACKAGE = f'zorv-launcher-{VERSION}-linux-x86_64.run'
WINDOWS_PACKAGE = f'zorv-launcher-{VERSION}-windows-x86_64-setup.exe'
# Each package with the target and installer kind it is offered for.
PACKAGES = (('linux-x86_64', 'makeself', LINUX_PACKAGE), ('windows-x86_64', 'nsis', WINDOWS_PACKAGE))
NOTES = 'Шинэ хувилбар: faster start.\nSecond line.'


def run(args, **kwargs):
    return subprocess.run([str(a) for a in args], capture_output=True, text=True, **kwargs)


def checked(args, **kwargs):
    result = run(args, **kwargs)
    if result.returncode != 0:
        raise AssertionError(f'{" ".join(map(str, args))} failed:\n{result.stdout[-3000:]}{result.stderr[-3000:]}')
    return result.stdout


def copy_of_work_tree(destination):
    """A clean clone of this work tree at `destination`, its uncommitted changes committed at HEAD's
    time, so that the release command runs on what is being tested; the same tree always makes the
    same commit. A clone kept from an earlier run is brought up to date in place: files that did not
    change keep their times, and the release builds in kept build folders rebuild only what changed.
    The page's npm packages are this tree's."""
    if not (destination / '.git').is_dir():
        checked(['git', 'clone', '-q', '--shared', '--no-checkout', ROOT, destination])
        (destination / '.git/info/exclude').write_text('/node_modules\n')
    checked(['git', '-C', destination, 'fetch', '-q', ROOT, 'HEAD'])
    checked(['git', '-C', destination, 'checkout', '-q', '-f', '--detach', 'FETCH_HEAD'])
    checked(['git', '-C', destination, 'clean', '-q', '-f', '-d', '-x', '-e', '/node_modules'])
    diff = checked(['git', '-C', ROOT, 'diff', 'HEAD', '--binary'])
    if diff:
        subprocess.run(['git', '-C', destination, 'apply', '--whitespace=nowarn'], input=diff, text=True, check=True)
    untracked = checked(['git', '-C', ROOT, 'ls-files', '-o', '--exclude-standard', '-z']).split('\0')
    for name in filter(None, untracked):
        (destination / name).parent.mkdir(parents=True, exist_ok=True)
        shutil.copy2(ROOT / name, destination / name)
    head_time = checked(['git', '-C', ROOT, 'log', '-1', '--format=%cI']).strip()
    dates = {**os.environ, 'GIT_AUTHOR_DATE': head_time, 'GIT_COMMITTER_DATE': head_time}
    checked(['git', '-C', destination, 'add', '-A'])
    checked(['git', '-C', destination, '-c', 'user.name=Release test', '-c', 'user.email=release-test@localhost',
             'commit', '-q', '--allow-empty', '-m', 'The work tree under test'], env=dates)
    if not (destination / 'node_modules').exists():
        (destination / 'node_modules').symlink_to(ROOT / 'node_modules')
    return destination


class Keys:
    """Throwaway keys: two minisign pairs, a certificate authority and, issued by it, a code-signing
    certificate, an expired one and a web-server one, each as a PKCS#12 file with a password file."""

    def __init__(self, folder):
        self.folder = folder
        self.public, self.secret = self.minisign_pair('update')
        self.other_public, self.other_secret = self.minisign_pair('other')
        self.password = folder / 'pfx-password'
        self.password.write_text('throwaway pass phrase\n')
        self.ca = folder / 'ca.pem'
        checked(['openssl', 'req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-keyout', folder / 'ca.key',
                 '-out', self.ca, '-days', '2', '-subj', '/CN=Throwaway Test CA',
                 '-addext', 'basicConstraints=critical,CA:TRUE', '-addext', 'keyUsage=critical,keyCertSign'])
        self.pfx = self.certificate('publisher', 'codeSigning', days=2, serial=2)
        self.expired_pfx = self.certificate('expired', 'codeSigning', days=-1, serial=3)
        self.server_pfx = self.certificate('server', 'serverAuth', days=2, serial=4)

    def minisign_pair(self, name):
        public, secret = self.folder / f'{name}.pub', self.folder / f'{name}.key'
        checked(['minisign', '-G', '-W', '-f', '-p', public, '-s', secret])
        return public, secret

    def certificate(self, name, usage, days, serial):
        key, request, cert, ext = (self.folder / f'{name}.{suffix}' for suffix in ('key', 'csr', 'pem', 'ext'))
        ext.write_text(f'extendedKeyUsage={usage}\nkeyUsage=critical,digitalSignature\n')
        checked(['openssl', 'req', '-newkey', 'rsa:2048', '-nodes', '-keyout', key, '-out', request,
                 '-subj', f'/CN=Throwaway {name}'])
        checked(['openssl', 'x509', '-req', '-in', request, '-CA', self.ca, '-CAkey', self.folder / 'ca.key',
                 '-set_serial', str(serial), '-days', str(days), '-extfile', ext, '-out', cert])
        pfx = self.folder / f'{name}.pfx'
        checked(['openssl', 'pkcs12', '-export', '-inkey', key, '-in', cert, '-certfile', self.ca,
                 '-passout', f'file:{self.password}', '-out', pfx])
        return pfx


def release(source, output, keys, *more, version=VERSION, site=SITE, build=None):
    args = [source / 'packaging/release', '--version', version, '--site', site,
            '--update-secret-key', keys.secret, '--update-public-key', keys.public, '--output', output, *more]
    if build:
        args += ['--build-dir', build]
    return run(args)


def signed(keys):
    return ['--authenticode-pfx', keys.pfx, '--authenticode-password-file', keys.password]


def sha256(path):
    return hashlib.sha256(path.read_bytes()).hexdigest()


class Release(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        WORK.mkdir(exist_ok=True)
        cls.scratch = Path(tempfile.mkdtemp(prefix='release-test-'))
        cls.keys = Keys(cls.scratch)
        cls.source = copy_of_work_tree(WORK / 'source')
        cls.notes = cls.scratch / 'notes.txt'
        cls.notes.write_text(NOTES)
        cls.output = cls.scratch / 'release'
        cls.result = release(cls.source, cls.output, cls.keys, *signed(cls.keys), '--notes-file', cls.notes,
                             build=WORK / 'build')

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.scratch, ignore_errors=True)

    def setUp(self):
        self.assertEqual(self.result.returncode, 0, self.result.stdout[-3000:] + self.result.stderr[-3000:])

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

    def test_a_second_run_from_another_folder_gives_the_same_windows_installer(self):
        source = copy_of_work_tree(WORK / 'other-source')
        self.assertEqual(checked(['git', '-C', source, 'rev-parse', 'HEAD']),
                         checked(['git', '-C', self.source, 'rev-parse', 'HEAD']))
        output = self.scratch / 'again'
        again = release(source, output, self.keys, *signed(self.keys), '--notes-file', self.notes, '--only', 'windows',
                        build=WORK / 'other-build')
        self.assertEqual(again.returncode, 0, again.stdout[-3000:] + again.stderr[-3000:])
        for name in (WINDOWS_PACKAGE, WINDOWS_PACKAGE + '.minisig'):
            self.assertEqual(sha256(output / name), sha256(self.output / name), name)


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
