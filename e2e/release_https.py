"""A release build over real HTTPS, end to end: the release launcher built for
https://zorvhold.test talks to Debian's nginx, which holds a certificate from a throwaway
certificate authority, passes the launcher's API on to the development website and redirects
package downloads to a second host, packages.zorvhold.test. The authority is trusted only inside
this test's own mount namespace: a copy of the system's bundle with the authority appended is
bind-mounted over it, and an /etc/hosts naming both hosts over that (127.0.0.1 and a second
loopback address, 127.0.0.2, since WebKit's resolver finds no IPv4 address while 127.0.0.1 is
the only one).

What it shows: the status and the news, a sign-in, and the update from the redirect host; and
that the launcher refuses a certificate for another name, an expired certificate, one from an
authority it does not trust, a website that offers only TLS 1.1, and a package redirected to
http.

    e2e/run-release-https    (builds the release build, then runs this module in namespaces)

It is not one of e2e/run's own modules (test_*.py), since it needs namespaces of its own.
"""
import os
import shutil
import signal
import subprocess
import tempfile
import unittest
from pathlib import Path

from harness import ROOT, Desktop, HarnessError, wait_until
from test_sign_in import approve_like_a_browser
from update_harness import cache_value

SITE_HOST = 'zorvhold.test'
PACKAGES_HOST = 'packages.zorvhold.test'
SITE = f'https://{SITE_HOST}'
NEXT_VERSION = '0.5.0'
PACKAGE = f'zorv-launcher-{NEXT_VERSION}-linux-x86_64.run'
SYSTEM_BUNDLE = Path('/etc/ssl/certs/ca-certificates.crt')
# What the stand-in package's install script writes into the home it runs in.
INSTALLED_MARK = 'update-installed'
UPDATE_TIMEOUT = 60.0


def checked(args, **kwargs):
    result = subprocess.run([str(a) for a in args], capture_output=True, text=True, **kwargs)
    if result.returncode != 0:
        raise HarnessError(f'{" ".join(map(str, args))} failed:\n{result.stdout[-2000:]}{result.stderr[-2000:]}')
    return result.stdout


def release_build():
    value = os.environ.get('ZORV_RELEASE_HTTPS_BUILD')
    if not value:
        raise HarnessError('ZORV_RELEASE_HTTPS_BUILD is not set: e2e/run-release-https runs this module')
    return Path(value)


class Authority:
    """A throwaway certificate authority in `folder`, issuing server certificates."""

    def __init__(self, folder, name):
        self.folder = folder
        self.key, self.certificate = folder / f'{name}-ca.key', folder / f'{name}-ca.pem'
        checked(['openssl', 'req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-keyout', self.key,
                 '-out', self.certificate, '-days', '2', '-subj', f'/CN=Throwaway {name} authority',
                 '-addext', 'basicConstraints=critical,CA:TRUE', '-addext', 'keyUsage=critical,keyCertSign'])
        self.serial = 1

    def issue(self, name, host, days=2):
        """A server certificate for `host` valid for `days` from now (expired when negative):
        (certificate file, key file)."""
        self.serial += 1
        key, request, certificate, extensions = (self.folder / f'{name}.{suffix}'
                                                 for suffix in ('key', 'csr', 'pem', 'ext'))
        extensions.write_text(f'subjectAltName=DNS:{host}\nextendedKeyUsage=serverAuth\n')
        checked(['openssl', 'req', '-newkey', 'rsa:2048', '-nodes', '-keyout', key, '-out', request,
                 '-subj', f'/CN={host}'])
        checked(['openssl', 'x509', '-req', '-in', request, '-CA', self.certificate, '-CAkey', self.key, '-set_serial',
                 str(self.serial), '-days', str(days), '-extfile', extensions, '-out', certificate])
        return certificate, key


def enter_test_network(folder, authority):
    """Loopback with a second address, the authority trusted and both hosts named, all inside
    this process's own network and mount namespaces, which it refuses to change otherwise."""
    outside = os.environ.get('ZORV_OUTER_NAMESPACES', '').split()
    inside = [os.readlink(f'/proc/self/ns/{kind}') for kind in ('mnt', 'net')]
    if len(outside) != 2 or any(a == b for a, b in zip(outside, inside)):
        raise HarnessError('not in mount and network namespaces of its own: run it through e2e/run-release-https')
    checked(['ip', 'link', 'set', 'lo', 'up'])
    checked(['ip', 'addr', 'add', '127.0.0.2/8', 'dev', 'lo'])
    bundle, hosts = folder / 'ca-certificates.crt', folder / 'hosts'
    bundle.write_text(SYSTEM_BUNDLE.read_text() + authority.certificate.read_text())
    hosts.write_text(f'127.0.0.1 localhost {SITE_HOST}\n127.0.0.2 {PACKAGES_HOST}\n::1 localhost\n')
    checked(['mount', '--bind', bundle, SYSTEM_BUNDLE])
    checked(['mount', '--bind', hosts, '/etc/hosts'])


class Nginx:
    """Debian's nginx, run by hand with a configuration of the test's: the website on
    127.0.0.1:443 (the manifest from `site_root`, packages redirected to the packages host, the
    rest passed on to the development website), the packages host on 127.0.0.2, over https on 443
    and plain http on 80. Each run logs into a folder of its own."""

    def __init__(self, folder, packages_certificate):
        self.folder, self.packages_certificate = folder, packages_certificate
        self.site_root = folder / 'site'
        self.packages_root = folder / 'packages'
        for path in (self.site_root, self.packages_root):
            path.mkdir(parents=True)
        self.runs = 0
        self.logs = None

    def start(self, certificate, protocols='TLSv1.2 TLSv1.3', packages_scheme='https'):
        self.runs += 1
        self.logs = self.folder / f'logs-{self.runs}'
        self.logs.mkdir()
        site_certificate, site_key = certificate
        packages_certificate, packages_key = self.packages_certificate
        configuration = self.folder / f'nginx-{self.runs}.conf'
        configuration.write_text(f'''
worker_processes 1;
user root;
pid {self.folder}/nginx.pid;
error_log {self.logs}/error.log info;
events {{ worker_connections 64; }}
http {{
  client_body_temp_path {self.folder}/body;
  proxy_temp_path {self.folder}/proxy;
  fastcgi_temp_path {self.folder}/fastcgi;
  uwsgi_temp_path {self.folder}/uwsgi;
  scgi_temp_path {self.folder}/scgi;
  default_type application/octet-stream;
  server {{
    listen 127.0.0.1:443 ssl;
    server_name {SITE_HOST};
    ssl_certificate {site_certificate};
    ssl_certificate_key {site_key};
    ssl_protocols {protocols};
    ssl_ciphers DEFAULT:@SECLEVEL=0;
    access_log {self.logs}/site.log;
    location = /download/latest.json {{
      default_type application/json;
      alias {self.site_root}/latest.json;
    }}
    location ~ ^/download/(.+)$ {{
      return 302 {packages_scheme}://{PACKAGES_HOST}/$1;
    }}
    location / {{
      proxy_pass http://127.0.0.1:3262;
      proxy_set_header Host $host;
    }}
  }}
  server {{
    listen 127.0.0.2:443 ssl;
    server_name {PACKAGES_HOST};
    ssl_certificate {packages_certificate};
    ssl_certificate_key {packages_key};
    access_log {self.logs}/packages.log;
    root {self.packages_root};
  }}
  server {{
    listen 127.0.0.2:80;
    server_name {PACKAGES_HOST};
    access_log {self.logs}/packages-http.log;
    root {self.packages_root};
  }}
}}
''')
        checked(['nginx', '-p', self.folder, '-e', self.logs / 'error.log', '-c', configuration])
        return self

    def stop(self):
        pid_file = self.folder / 'nginx.pid'
        if pid_file.exists():
            pid = int(pid_file.read_text())
            os.kill(pid, signal.SIGQUIT)
            wait_until(lambda: not Path(f'/proc/{pid}').exists(), what='nginx to end')

    def log(self, name):
        """The lines of log `name` (site, packages, packages-http, error) of the current run."""
        path = self.logs / f'{name}.log'
        return path.read_text().splitlines() if path.exists() else []


def stand_in_package(folder, secret_key):
    """A signed makeself package of version NEXT_VERSION whose install script only records that it
    ran, with its arguments, and the manifest that offers it from the website."""
    content = folder / 'package'
    content.mkdir()
    script = content / 'install.sh'
    script.write_text(f'#!/bin/sh\nprintf "%s\\n" "$@" > "$HOME/{INSTALLED_MARK}"\n')
    script.chmod(0o755)
    package = folder / PACKAGE
    checked(['makeself', '--quiet', '--nox11', content, package, 'stand-in update', './install.sh'])
    manifest = folder / 'latest.json'
    checked([ROOT / 'packaging/sign-update', '--package', package, '--version', NEXT_VERSION, '--url',
             f'{SITE}/download/{PACKAGE}', '--secret-key', secret_key, '--notes', 'Over HTTPS.', '--output', manifest])
    return package, manifest


class ReleaseOverHttps(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        build = release_build()
        cls.launcher = build / 'zorv-launcher'
        if cache_value(build, 'ZORV_SITE_URL') != SITE:
            raise HarnessError(f'{build} is not a release build for {SITE}')
        public_key = Path(cache_value(build, 'ZORV_UPDATE_PUBKEY_FILE'))
        secret_key = public_key.with_name('minisign.key')
        if not secret_key.is_file():
            raise HarnessError(f'no secret key beside {public_key} to sign the update with')

        cls.scratch = Path(tempfile.mkdtemp(prefix='zorv-e2e-https-'))
        cls.addClassCleanup(shutil.rmtree, cls.scratch, True)
        cls.scratch.chmod(0o755)
        cls.authority = Authority(cls.scratch, 'trusted')
        enter_test_network(cls.scratch, cls.authority)
        cls.site_certificate = cls.authority.issue('site', SITE_HOST)
        cls.nginx = Nginx(cls.scratch / 'nginx', cls.authority.issue('packages', PACKAGES_HOST))
        cls.package, cls.manifest = stand_in_package(cls.scratch, secret_key)
        shutil.copy(cls.package, cls.nginx.packages_root / PACKAGE)

    def serve(self, certificate=None, offer_update=False, **settings):
        """nginx for this test, the manifest on offer only with `offer_update`."""
        offered = self.nginx.site_root / 'latest.json'
        if offer_update:
            shutil.copy(self.manifest, offered)
        else:
            offered.unlink(missing_ok=True)
        self.nginx.start(certificate or self.site_certificate, **settings)
        self.addCleanup(self.nginx.stop)

    def launch(self):
        desktop = Desktop().start()
        self.addCleanup(desktop.stop)
        desktop.launch(self.launcher, wait_for_id='play')
        return desktop

    def test_status_news_sign_in_and_the_update_from_the_redirect_host(self):
        self.serve()
        desktop = self.launch()
        desktop.wait_for_text('inf-status', 'Online')
        news = desktop.control('GET', '/state/updates')['updates']
        desktop.wait_for_text('updates', lambda text: news[0]['title'] in text)

        desktop.press('login')
        link = wait_until(lambda: [url for url in desktop.opened_urls() if '/launcher/link' in url],
                          what='the sign-in link in the browser')[0]
        self.assertTrue(link.startswith(f'{SITE}/launcher/link?'), link)
        final_url, status, _ = approve_like_a_browser(link)
        self.assertTrue(final_url.startswith('http://127.0.0.1:'), final_url)
        self.assertEqual(status, 200)
        card = desktop.control('GET', '/state/me')
        desktop.wait_for_text('hero-name', card['user']['name'])

        shutil.copy(self.manifest, self.nginx.site_root / 'latest.json')
        desktop.press('check-updates')
        mark = Path(desktop.env()['HOME']) / INSTALLED_MARK
        wait_until(mark.exists, UPDATE_TIMEOUT, what='the update installed')
        self.assertIn('--passive', mark.read_text().split())
        self.assertTrue([line for line in self.nginx.log('site') if f'GET /download/{PACKAGE} ' in line
                         and '" 302 ' in line], self.nginx.log('site'))
        self.assertTrue([line for line in self.nginx.log('packages') if f'GET /{PACKAGE} ' in line
                         and '" 200 ' in line], self.nginx.log('packages'))

    def test_refuses_a_website_it_cannot_trust(self):
        untrusted = Authority(self.scratch, 'untrusted')
        cases = [
            ('a certificate for another name', self.authority.issue('other-name', 'other.test'), {}),
            ('an expired certificate', self.authority.issue('expired', SITE_HOST, days=-1), {}),
            ('an authority it does not trust', untrusted.issue('untrusted', SITE_HOST), {}),
            ('TLS 1.1 only', self.site_certificate, {'protocols': 'TLSv1.1'}),
        ]
        for name, certificate, settings in cases:
            with self.subTest(name):
                self.serve(certificate, offer_update=True, **settings)
                desktop = self.launch()
                desktop.wait_for_text('inf-status', 'Offline')
                desktop.press('check-updates')
                desktop.wait_for_text('update-bar', 'Could not check for updates.', timeout=UPDATE_TIMEOUT)
                # Neither the web view nor the updater sent a request over such a connection.
                self.assertEqual(self.nginx.log('site'), [])
                self.assertFalse((Path(desktop.env()['HOME']) / INSTALLED_MARK).exists())
                desktop.stop()
                self.nginx.stop()

    def test_refuses_a_package_redirected_to_http(self):
        self.serve(offer_update=True, packages_scheme='http')
        desktop = self.launch()
        desktop.wait_for_text('inf-status', 'Online')
        desktop.wait_for_text('update-bar', lambda text: text.startswith(f'Could not install version {NEXT_VERSION}'),
                              timeout=UPDATE_TIMEOUT)
        self.assertTrue([line for line in self.nginx.log('site') if f'GET /download/{PACKAGE} ' in line],
                        self.nginx.log('site'))
        self.assertEqual(self.nginx.log('packages-http'), [])
        self.assertFalse((Path(desktop.env()['HOME']) / INSTALLED_MARK).exists())


if __name__ == '__main__':
    unittest.main()
