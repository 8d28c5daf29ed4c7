#!/usr/bin/env python3
"""Runs the self-update test program under Wine against two development websites on free
loopback ports: one offers INSTALLER as version VERSION, signed with a throwaway key made
here; the other serves the same package with one byte changed after signing.

    self_update_test.py INSTALLER VERSION RUNNING_VERSION WINE_RUN WINEPREFIX TEST_PROGRAM
"""
import base64
import os
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

from development_website import Devsite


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
