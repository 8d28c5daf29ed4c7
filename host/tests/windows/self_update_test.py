#!/usr/bin/env python3
"""Runs the self-update test program under Wine against two development websites on free
loopback ports: one offers INSTALLER as version VERSION, signed with a throwaway key made
here; the other serves the same package with one byte changed after signing.

    self_update_test.py INSTALLER VERSION RUNNING_VERSION WINE_RUN WINEPREFIX TEST_PROGRAM
"""
import base64
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import urllib.request
from pathlib import Path

ROOT = Path(__file__).resolve().parents[3]


class Devsite:
    """A development website started with `node devsite/server.mjs` on free ports."""

    def __init__(self):
        self.process = subprocess.Popen(['node', ROOT / 'devsite/server.mjs', '--port', '0', '--control-port', '0'],
                                        stdout=subprocess.PIPE, text=True)
        line = self.process.stdout.readline()
        found = re.search(r'website http://localhost:(\d+)\s+control (\S+)', line)
        if not found:
            self.close()
            raise RuntimeError(f'the development website did not start: {line!r}')
        # Over 127.0.0.1: the website listens there whatever localhost resolves to.
        self.origin = f'http://127.0.0.1:{found[1]}'
        self.control = found[2]
        threading.Thread(target=self.process.stdout.read, daemon=True).start()

    def offer(self, **update):
        request = urllib.request.Request(f'{self.control}/state/update', data=json.dumps(update).encode(),
                                         headers={'Content-Type': 'application/json'}, method='POST')
        with urllib.request.urlopen(request, timeout=10) as answer:
            answer.read()

    def close(self):
        self.process.terminate()
        self.process.wait(10)


def main(installer, version, running_version, wine_run, wineprefix, test_program):
    scratch = Path(tempfile.mkdtemp(prefix='zorv-self-update-'))
    sites = []
    try:
        public_key, secret_key = scratch / 'minisign.pub', scratch / 'minisign.key'
        subprocess.run(['minisign', '-G', '-W', '-p', public_key, '-s', secret_key], check=True,
                       stdout=subprocess.DEVNULL)
        # The Windows installer only, under windows-x86_64-nsis and windows-x86_64.
        offer = dict(version=running_version, offerVersion=version, packageFile=installer, targets=[],
                     windowsPackageFile=installer, secretKey=str(secret_key))
        genuine, tampered = Devsite(), Devsite()
        sites += [genuine, tampered]
        genuine.offer(mode='newer', **offer)
        tampered.offer(mode='tampered', **offer)
        environment = {'ZORV_TEST_WEBSITE': genuine.origin, 'ZORV_TEST_TAMPERED_WEBSITE': tampered.origin,
                       'ZORV_TEST_UPDATE_PUBKEY': base64.b64encode(public_key.read_bytes()).decode()}
        return subprocess.run([wine_run, wineprefix, test_program], env={**os.environ, **environment},
                              check=False).returncode
    finally:
        for site in sites:
            site.close()
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == '__main__':
    if len(sys.argv) != 7:
        sys.exit(__doc__)
    sys.exit(main(*sys.argv[1:]))
