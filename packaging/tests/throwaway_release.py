"""The release that the release tests check: packaging/release run once per test run, from a
clean copy of this work tree, with throwaway keys: a minisign pair and a code-signing certificate
from a throwaway certificate authority, both made here. The builds are kept in
build-release-test/ so that a later run rebuilds only what changed.
"""
import atexit
import hashlib
import os
import re
import shutil
import subprocess
import tempfile
import threading
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
WORK = ROOT / 'build-release-test'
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
    certificate, an expired one and a web-server one, each as a PKCS#12 file with a password file,
    and a code-signing certificate for a key on a token (`token_key`, its chain in `token_chain`)."""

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
        self.certificate('token', 'codeSigning', days=2, serial=5)
        self.token_key = folder / 'token.key'
        self.token_chain = self.chain('token')
        self.publisher_chain = self.chain('publisher')

    def chain(self, name):
        """The certificate `name` followed by the authority's, as osslsigncode takes a chain."""
        chain = self.folder / f'{name}-chain.pem'
        chain.write_text((self.folder / f'{name}.pem').read_text() + self.ca.read_text())
        return chain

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


class Token:
    """A PKCS#11 token holding `key`, as a hardware token or an HSM would: a SoftHSM2 token with
    its own store and configuration in `folder` (`env` points SoftHSM2 there), its PIN in a file."""

    MODULE = Path('/usr/lib/softhsm/libsofthsm2.so')
    PIN = '246810'

    def __init__(self, folder, key):
        (folder / 'tokens').mkdir(parents=True)
        configuration = folder / 'softhsm2.conf'
        configuration.write_text(f'directories.tokendir = {folder / "tokens"}\nobjectstore.backend = file\n')
        self.env = {**os.environ, 'SOFTHSM2_CONF': str(configuration)}
        self.pin_file = folder / 'token-pin'
        self.pin_file.write_text(self.PIN + '\n')
        checked(['softhsm2-util', '--init-token', '--free', '--label', 'zorv-release', '--pin', self.PIN,
                 '--so-pin', '13579111'], env=self.env)
        checked(['softhsm2-util', '--import', key, '--token', 'zorv-release', '--label', 'code-signing', '--id', '01',
                 '--pin', self.PIN], env=self.env)
        self.key_uri = 'pkcs11:token=zorv-release;object=code-signing;type=private'

    def settings(self, certificate):
        return ['--pkcs11-module', self.MODULE, '--pkcs11-key', self.key_uri, '--authenticode-certificate', certificate]


class TimeStampServer:
    """An RFC 3161 time-stamp server on a free loopback port (`url`), answering with `openssl ts`
    under a throwaway time-stamping authority (`ca`) of its own, made in `folder`."""

    def __init__(self, folder):
        folder.mkdir(parents=True)
        self.ca = folder / 'tsa-ca.pem'
        checked(['openssl', 'req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-keyout', folder / 'tsa-ca.key',
                 '-out', self.ca, '-days', '2', '-subj', '/CN=Throwaway time-stamping authority',
                 '-addext', 'basicConstraints=critical,CA:TRUE', '-addext', 'keyUsage=critical,keyCertSign'])
        (folder / 'tsa.ext').write_text('extendedKeyUsage=critical,timeStamping\nkeyUsage=critical,digitalSignature\n')
        checked(['openssl', 'req', '-newkey', 'rsa:2048', '-nodes', '-keyout', folder / 'tsa.key', '-out',
                 folder / 'tsa.csr', '-subj', '/CN=Throwaway time-stamp server'])
        checked(['openssl', 'x509', '-req', '-in', folder / 'tsa.csr', '-CA', self.ca, '-CAkey', folder / 'tsa-ca.key',
                 '-set_serial', '2', '-days', '2', '-extfile', folder / 'tsa.ext', '-out', folder / 'tsa.pem'])
        (folder / 'serial').write_text('01\n')
        configuration = folder / 'tsa.cnf'
        configuration.write_text(f"""[ tsa ]
default_tsa = tsa_config
[ tsa_config ]
serial = {folder}/serial
signer_cert = {folder}/tsa.pem
certs = {self.ca}
signer_key = {folder}/tsa.key
signer_digest = sha256
default_policy = 1.2.3.4.1
digests = sha256
accuracy = secs:1
ess_cert_id_alg = sha256
""")
        lock = threading.Lock()

        class Answer(BaseHTTPRequestHandler):
            def do_POST(self):
                query = self.rfile.read(int(self.headers['content-length']))
                with lock, tempfile.TemporaryDirectory() as scratch:
                    (Path(scratch) / 'query').write_bytes(query)
                    made = run(['openssl', 'ts', '-reply', '-config', configuration, '-queryfile',
                                Path(scratch) / 'query', '-out', Path(scratch) / 'reply'])
                    reply = (Path(scratch) / 'reply').read_bytes() if made.returncode == 0 else b''
                self.send_response(200 if reply else 500)
                self.send_header('Content-Type', 'application/timestamp-reply')
                self.send_header('Content-Length', str(len(reply)))
                self.end_headers()
                self.wfile.write(reply)

            def log_message(self, *args):
                pass

        self.server = ThreadingHTTPServer(('127.0.0.1', 0), Answer)
        self.url = f'http://127.0.0.1:{self.server.server_address[1]}'
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def close(self):
        self.server.shutdown()
        self.server.server_close()


def release(source, output, keys, *more, version=VERSION, site=SITE, build=None, env=None):
    args = [source / 'packaging/release', '--version', version, '--site', site,
            '--update-secret-key', keys.secret, '--update-public-key', keys.public, '--output', output, *more]
    if build:
        args += ['--build-dir', build]
    return run(args, env=env)


def signed(keys):
    """Signing from the PKCS#12 file, without a time-stamp server, which the test cannot reach."""
    return ['--authenticode-pfx', keys.pfx, '--authenticode-password-file', keys.password, '--no-timestamp']


def sha256(path):
    return hashlib.sha256(path.read_bytes()).hexdigest()


class ThrowawayRelease:
    """The release of this test run: its keys, the copy of the work tree it was cut from, its
    notes, the output folder and the command's result."""

    def __init__(self):
        WORK.mkdir(exist_ok=True)
        self.scratch = Path(tempfile.mkdtemp(prefix='release-test-'))
        self.keys = Keys(self.scratch)
        self.source = copy_of_work_tree(WORK / 'source')
        self.notes = self.scratch / 'notes.txt'
        self.notes.write_text(NOTES)
        self.output = self.scratch / 'release'
        self.result = release(self.source, self.output, self.keys, *signed(self.keys), '--notes-file', self.notes,
                              build=WORK / 'build')

    def failure(self):
        """Why the release failed, or None."""
        if self.result.returncode == 0:
            return None
        return f'the release failed:\n{self.result.stdout[-3000:]}{self.result.stderr[-3000:]}'


_release = None


def the_release():
    """The release of this test run, cut on first use; every test module shares it, and its
    folder is removed when the tests end."""
    global _release
    if _release is None:
        _release = ThrowawayRelease()
        atexit.register(shutil.rmtree, _release.scratch, True)
    return _release
