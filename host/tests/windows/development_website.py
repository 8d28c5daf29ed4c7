"""The development website for the Windows tests: `node devsite/server.mjs` on free loopback
ports, steered through its control interface."""
import json
import re
import subprocess
import threading
import urllib.request
from pathlib import Path

ROOT = Path(__file__).resolve().parents[3]


class Devsite:
    """A development website started with `node devsite/server.mjs` on free ports."""

    def __init__(self):
        self.reader = None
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
        # Whatever else it prints is read, so that it never waits on a full pipe.
        self.reader = threading.Thread(target=self.process.stdout.read, daemon=True)
        self.reader.start()

    def offer(self, **update):
        request = urllib.request.Request(f'{self.control}/state/update', data=json.dumps(update).encode(),
                                         headers={'Content-Type': 'application/json'}, method='POST')
        with urllib.request.urlopen(request, timeout=10) as answer:
            answer.read()

    def close(self):
        self.process.terminate()
        self.process.wait(10)
        if self.reader:
            self.reader.join(10)
        self.process.stdout.close()
