"""End-to-end harness: the real launcher in a private desktop session.

A `Desktop` is one isolated session: an Xvfb display, the accessibility bus, a stand-in
notification server, a URL handler that records what the launcher asks the desktop to
open (https, http and steam links), a private home for the launcher's profile, and the
development website on localhost:3262 (the address compiled into developer builds).

The page is driven and read through the accessibility tree, as assistive technology does:
WebKitGTK exposes each element with its role, its text and an attribute "id:<html id>".

The test process must run inside its own D-Bus session (e2e/run starts it with
dbus-run-session), because pyatspi connects to the session bus when it is imported.
"""
import atexit
import json
import os
import re
import shutil
import socket
import subprocess
import tempfile
import time
import unittest
import urllib.request
from pathlib import Path

import pyatspi

from processes import end_process

ROOT = Path(__file__).resolve().parent.parent
TOOLS = Path(__file__).resolve().parent / 'tools'
SITE_PORT = 3262
DEFAULT_TIMEOUT = 20.0
LAUNCH_TIMEOUT = 45.0


class HarnessError(AssertionError):
    pass


_accessibility_bus = None
# The accessibility bus keeps its socket here, for the life of the test process.
_RUNTIME_DIR = tempfile.mkdtemp(prefix='zorv-e2e-runtime-')
atexit.register(shutil.rmtree, _RUNTIME_DIR, True)


def wait_until(predicate, timeout=DEFAULT_TIMEOUT, interval=0.05, what='condition'):
    """Polls `predicate` until it returns a truthy value, which is returned."""
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            raise HarnessError(f'timed out after {timeout} s waiting for {what}')
        time.sleep(interval)


def port_is_free(port):
    for family, host in ((socket.AF_INET, '127.0.0.1'), (socket.AF_INET6, '::1')):
        with socket.socket(family, socket.SOCK_STREAM) as s:
            try:
                s.connect((host, port))
                return False
            except OSError:
                pass
    return True


def build_dir():
    return Path(os.environ.get('ZORV_BUILD_DIR', ROOT / 'build'))


class Desktop:
    """One private desktop session with the development website; with `microphone`, also a sound
    server offering speakers and one microphone, silent or (`microphone='tone'`) sending a steady
    tone; with `window_manager`, a window manager. `schemes` are the kinds of link the desktop has
    a program for."""

    def __init__(self, width=1600, height=1000, site=True, microphone=False, window_manager=False,
                 schemes=('https', 'http', 'steam')):
        self.width, self.height = width, height
        self.schemes = schemes
        self.site = site
        self.microphone = microphone
        self.window_manager = window_manager
        self.processes = []
        self.launcher = None
        self.tmp = Path(tempfile.mkdtemp(prefix='zorv-e2e-'))
        self.url_log = self.tmp / 'opened-urls.txt'
        self.notification_log = self.tmp / 'notifications.jsonl'
        self.control_origin = None

    # ---- session ----

    def start(self):
        try:
            self._start_display()
            if self.window_manager:
                self._start_window_manager()
            self._start_accessibility()
            self._start_notifications()
            self._install_url_handler()
            if self.microphone:
                self._start_sound_server()
            if self.site:
                self._start_site()
        except BaseException:
            self.stop()
            raise
        return self

    def stop(self):
        self.quit_launcher()
        for process in reversed(self.processes):
            end_process(process)
            if process.stdout:
                process.stdout.close()
        self.processes.clear()
        shutil.rmtree(self.tmp, ignore_errors=True)

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()

    def _spawn(self, args, **kwargs):
        process = subprocess.Popen(args, **kwargs)
        self.processes.append(process)
        return process

    def _start_display(self):
        read_end, write_end = os.pipe()
        self._spawn(['Xvfb', '-displayfd', str(write_end), '-screen', '0', f'{self.width}x{self.height}x24',
                     '-nolisten', 'tcp'], pass_fds=(write_end,), stderr=subprocess.DEVNULL)
        os.close(write_end)
        with os.fdopen(read_end) as pipe:
            number = pipe.readline().strip()
        if not number:
            raise HarnessError('Xvfb did not start')
        self.display = f':{number}'

    def _start_window_manager(self):
        """Openbox: windows can then be minimised, restored and activated as on a desktop."""
        self._spawn(['openbox', '--sm-disable'], env=self.env(), stdout=subprocess.DEVNULL,
                    stderr=subprocess.DEVNULL)
        wait_until(lambda: 'window id' in self.xprop('-root', '_NET_SUPPORTING_WM_CHECK'),
                   what='the window manager')

    def _start_accessibility(self):
        # pyatspi keeps its connection to the first accessibility bus it finds, so one bus
        # serves every desktop of this test process and lives as long as the process.
        global _accessibility_bus
        if _accessibility_bus is None:
            env = {key: value for key, value in self.env().items() if key != 'DISPLAY'}
            env['XDG_RUNTIME_DIR'] = _RUNTIME_DIR
            _accessibility_bus = subprocess.Popen(['/usr/libexec/at-spi-bus-launcher', '--launch-immediately'],
                                                  env=env, stderr=subprocess.DEVNULL)
            atexit.register(_accessibility_bus.terminate)

    def _start_notifications(self):
        self.notification_log.touch()
        daemon = self._spawn(['/usr/bin/python3', str(TOOLS / 'notification_daemon.py'), str(self.notification_log)],
                             stdout=subprocess.PIPE, text=True)
        if daemon.stdout.readline().strip() != 'ready':
            raise HarnessError('the notification stand-in did not start')

    def _install_url_handler(self):
        """Makes a recording script the desktop's handler for the links of `schemes`."""
        self.home = self.tmp / 'home'
        applications = self.home / '.local/share/applications'
        applications.mkdir(parents=True)
        config = self.home / '.config'
        config.mkdir(parents=True)
        recorder = self.tmp / 'record-url'
        recorder.write_text(f'#!/bin/sh\nprintf "%s\\n" "$1" >> "{self.url_log}"\n')
        recorder.chmod(0o755)
        (applications / 'zorv-e2e-recorder.desktop').write_text(
            '[Desktop Entry]\nType=Application\nName=Recorder\n'
            f'Exec={recorder} %u\nMimeType=' + ''.join(f'x-scheme-handler/{s};' for s in self.schemes) + '\n')
        (config / 'mimeapps.list').write_text(
            '[Default Applications]\n' + ''.join(
                f'x-scheme-handler/{scheme}=zorv-e2e-recorder.desktop\n' for scheme in self.schemes))

    def _start_sound_server(self):
        """A PulseAudio server on the session's runtime folder with one source, of silence or of a
        tone, which the web view lists as a microphone, and one sink of its own: WebKit's audio
        contexts wait for an output, and the page's web process with them."""
        socket_path = self.tmp / 'pulse/native'
        source = ('module-sine-source source_name=e2e-microphone frequency=440' if self.microphone == 'tone'
                  else 'module-null-source source_name=e2e-microphone')
        self._spawn(['pulseaudio', '--daemonize=no', '-n', '--exit-idle-time=-1', '--use-pid-file=no',
                     '--disable-shm=yes', '--load=module-native-protocol-unix', f'--load={source}',
                     '--load=module-null-sink sink_name=e2e-speakers'],
                    env=self.env(), stderr=subprocess.DEVNULL)
        wait_until(socket_path.exists, what='the sound server')

    def _start_site(self):
        if not port_is_free(SITE_PORT):
            raise HarnessError(f'localhost:{SITE_PORT} is already in use; the end-to-end tests need it for '
                               'the development website. Stop whatever holds it and run again.')
        site = self._spawn(['node', str(ROOT / 'devsite/server.mjs'), '--port', str(SITE_PORT),
                            '--control-port', '0'],
                           stdout=subprocess.PIPE, text=True, cwd=ROOT)
        line = site.stdout.readline()
        marker = 'control '
        if marker not in line:
            raise HarnessError(f'the development website did not start: {line!r}')
        self.control_origin = line.split(marker, 1)[1].split()[0]
        self.site_origin = f'http://localhost:{SITE_PORT}'

    def env(self, **extra):
        env = {
            'PATH': os.environ['PATH'],
            'DISPLAY': self.display,
            'DBUS_SESSION_BUS_ADDRESS': os.environ['DBUS_SESSION_BUS_ADDRESS'],
            'HOME': str(getattr(self, 'home', self.tmp)),
            'XDG_RUNTIME_DIR': str(self.tmp),
            'LANG': 'C.UTF-8',
            'GTK_A11Y': 'atspi',
            'NO_AT_BRIDGE': '0',
        }
        env.update(extra)
        return env

    # ---- the launcher ----

    def launch(self, binary=None, wait_for_id=None, env=None):
        """Starts the launcher and waits until its page is in the accessibility tree."""
        binary = str(binary or build_dir() / 'zorv-launcher')
        self.launcher_log = self.tmp / 'launcher.log'
        with open(self.launcher_log, 'ab') as log:
            self.launcher = subprocess.Popen([binary], env=self.env(**(env or {})), stdout=log,
                                             stderr=subprocess.STDOUT)
        self._app = None
        try:
            # A loaded machine can take a while to start the web view and its processes.
            wait_until(self.app, LAUNCH_TIMEOUT, what='the launcher in the accessibility tree')
            if wait_for_id:
                wait_until(lambda: self.find(wait_for_id), LAUNCH_TIMEOUT, what=f'#{wait_for_id}')
        except HarnessError as error:
            status = self.launcher.poll()
            raise HarnessError(f'{error}; the launcher {"exited with " + str(status) if status is not None else "runs"}'
                               f', its output:\n{self.launcher_log.read_text(errors="replace")[-3000:]}') from None
        return self.launcher

    def quit_launcher(self):
        if self.launcher:
            end_process(self.launcher, grace=10)
        self.launcher = None
        self._app = None

    def app(self):
        if self._app is not None:
            return self._app
        for app in pyatspi.Registry.getDesktop(0):
            try:
                if app is not None and app.name == 'zorv-launcher' and app.get_process_id() == self.launcher.pid:
                    self._app = app
                    return app
            except Exception:
                continue
        return None

    def window_id(self):
        """The X window of the launcher's main window."""
        out = subprocess.run(['xdotool', 'search', '--sync', '--onlyvisible', '--pid', str(self.launcher.pid),
                              '--name', '^ZORV HOLD$'], env=self.env(), capture_output=True, text=True,
                             timeout=DEFAULT_TIMEOUT).stdout.split()
        if not out:
            raise HarnessError('no launcher window')
        return out[0]

    def windows(self):
        """The launcher windows shown on this display, of any process."""
        return subprocess.run(['xdotool', 'search', '--onlyvisible', '--name', '^ZORV HOLD$'], env=self.env(),
                              capture_output=True, text=True, timeout=DEFAULT_TIMEOUT).stdout.split()

    def xprop(self, *args):
        return subprocess.run(['xprop', *args], env=self.env(), capture_output=True, text=True,
                              timeout=DEFAULT_TIMEOUT).stdout

    def window_state(self, window):
        """'Normal' or 'Iconic' (minimised), as the window manager keeps it in WM_STATE."""
        found = re.search(r'window state: (\w+)', self.xprop('-id', window, 'WM_STATE'))
        return found[1] if found else None

    def active_window(self):
        """The window the window manager has made active, as xdotool numbers windows."""
        found = re.search(r'window id # (0x[0-9a-f]+)', self.xprop('-root', '_NET_ACTIVE_WINDOW'))
        return str(int(found[1], 16)) if found else None

    def screenshot(self, path):
        subprocess.run(['/usr/bin/import', '-window', 'root', str(path)], env=self.env(), check=True)

    def xdotool(self, *args):
        subprocess.run(['xdotool', *args], env=self.env(), check=True, timeout=DEFAULT_TIMEOUT)

    # ---- the page, through the accessibility tree ----

    def find(self, element_id):
        """The accessible of the page element with this html id, or None."""
        app = self.app()
        if app is None:
            return None
        wanted = f'id:{element_id}'
        found = pyatspi.findDescendant(app, lambda acc: wanted in _attributes(acc), breadth_first=True)
        return found

    def element(self, element_id, timeout=DEFAULT_TIMEOUT):
        return wait_until(lambda: self.find(element_id), timeout, what=f'#{element_id}')

    def text(self, element_id):
        """The text an element shows (its own and its children's)."""
        return _text_of(self.element(element_id))

    def wait_for_text(self, element_id, expected, timeout=DEFAULT_TIMEOUT):
        """Waits until the element's text satisfies `expected`: a predicate, or a string to equal
        letter case aside (the style sheet shows some texts in capitals, and so does the tree)."""
        check = expected if callable(expected) else (lambda text: text.casefold() == expected.casefold())
        last = [None]

        def done():
            element = self.find(element_id)
            last[0] = _text_of(element) if element is not None else None
            return last[0] is not None and check(last[0])

        try:
            wait_until(done, timeout, what=f'#{element_id}')
        except HarnessError as error:
            raise HarnessError(f'{error}; its text is {last[0]!r}') from None
        return last[0]

    def press(self, element_id):
        element = self.element(element_id)
        action = element.queryAction()
        for i in range(action.nActions):
            if action.getName(i) in ('press', 'click', 'jump', 'activate'):
                action.doAction(i)
                return
        action.doAction(0)

    def set_text(self, element_id, text):
        """Replaces the text of a field by typing, as WebKit fields offer no editable-text interface."""
        self.element(element_id).queryComponent().grabFocus()
        self.xdotool('key', '--clearmodifiers', 'ctrl+a', 'BackSpace')
        self.xdotool('type', '--delay', '1', '--', text)
        # The web view handles key presses after xdotool returns; wait until all have landed.
        self.wait_for_text(element_id, text)

    def is_showing(self, element_id):
        element = self.find(element_id)
        return element is not None and element.getState().contains(pyatspi.STATE_SHOWING)

    # ---- what the launcher asked of the desktop ----

    def opened_urls(self):
        return self.url_log.read_text().splitlines() if self.url_log.exists() else []

    def notifications(self):
        return [json.loads(line) for line in self.notification_log.read_text().splitlines()]

    # ---- the development website's control interface ----

    def control(self, method, path, body=None):
        data = None if body is None else json.dumps(body).encode()
        request = urllib.request.Request(self.control_origin + path, data=data, method=method,
                                         headers={'content-type': 'application/json'})
        with urllib.request.urlopen(request, timeout=10) as response:
            raw = response.read()
        return json.loads(raw) if raw else None


def _attributes(acc):
    try:
        return acc.getAttributes() or []
    except Exception:
        return []


def _text_of(acc):
    parts = []
    try:
        text = acc.queryText()
        parts.append(text.getText(0, -1))
    except NotImplementedError:
        if acc.name:
            parts.append(acc.name)
    # The object-replacement character stands for embedded children, whose text follows.
    joined = ''.join(parts).replace('\ufffc', '')
    if joined.strip():
        return joined.strip()
    return ' '.join(filter(None, (_text_of(acc.getChildAtIndex(i)) for i in range(acc.childCount)))).strip()


def probe_binary():
    return build_dir() / 'zorv-launcher-probe'


class ProbeDesktop(Desktop):
    """A desktop for the launcher built with the probe page (e2e/fixtures/probe-page), which
    reports what the web view allowed and runs command calls typed into its #call field."""

    def launch_probe(self):
        return self.launch(probe_binary(), wait_for_id='run')

    def call(self, name, args=None):
        """Runs one command through the page's bridge and returns its reply envelope."""
        self.set_text('call', json.dumps({'name': name, 'args': args if args is not None else {}}))
        self.press('run')
        return json.loads(self.wait_for_text('result', lambda t: t.startswith('{')))


class ProbeTestCase(unittest.TestCase):
    """Tests that share one probe launcher on one desktop without the website."""

    @classmethod
    def setUpClass(cls):
        cls.desktop = ProbeDesktop(site=False).start()
        cls.addClassCleanup(cls.desktop.stop)
        cls.desktop.launch_probe()
