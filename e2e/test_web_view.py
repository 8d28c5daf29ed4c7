"""The web view in players' hands, end to end: a crashed web process comes back, a page that stops
answering is waited for and asked about, the page gets the
microphone without a prompt and nothing else, voice says when this web view cannot do it, and a
release launcher is no browser.
"""
import os
import signal
import subprocess
import unittest

import pyatspi

from harness import Desktop, ProbeDesktop, ROOT, build_dir, probe_binary, wait_until
from test_sign_in import LINK, approve_like_a_browser

VOICE_UNAVAILABLE = 'Voice chat is not available on this system.'
TOO_OFTEN = 'Failed to setup app: the web view failed too often: the web process crashed'


def web_processes(pid):
    """The WebKit web processes started by the process `pid`, at any depth."""
    children = {}
    for entry in os.listdir('/proc'):
        if not entry.isdigit():
            continue
        try:
            with open(f'/proc/{entry}/stat') as stat:
                fields = stat.read()
        except OSError:
            continue
        name, rest = fields.split('(', 1)[1].rsplit(')', 1)
        children.setdefault(int(rest.split()[1]), []).append((int(entry), name))
    found, parents = [], [pid]
    while parents:
        for child, name in children.get(parents.pop(), []):
            parents.append(child)
            if name.startswith('WebKitWebProces'):  # the kernel keeps 15 letters of the name
                found.append(child)
    return found


def kill_web_process(desktop):
    """Kills the launcher's one web process, as a crash would end it, and returns its id."""
    [pid] = wait_until(lambda: web_processes(desktop.launcher.pid), what='the web process')
    os.kill(pid, signal.SIGKILL)
    return pid


def wait_for_new_web_process(desktop, killed):
    wait_until(lambda: [p for p in web_processes(desktop.launcher.pid) if p != killed],
               what='a new web process')


def press_named(desktop, role, name):
    """Presses the element of this role whose accessible name is `name`, letter case aside (the style
    sheet shows some names in capitals, and so does the tree)."""
    element = wait_until(lambda: pyatspi.findDescendant(
        desktop.app(), lambda acc: acc.getRoleName() == role and acc.name.casefold() == name.casefold()),
        what=f'{role} {name!r}')
    element.queryAction().doAction(0)


def is_enabled(desktop, element_id):
    return desktop.element(element_id).getState().contains(pyatspi.STATE_ENABLED)


def sign_in(desktop):
    desktop.press('login')
    link = wait_until(lambda: [u for u in desktop.opened_urls() if '/launcher/link' in u],
                      what='the sign-in link in the browser')[0]
    assert LINK.match(link), link
    approve_like_a_browser(link)
    name = desktop.control('GET', '/state/me')['user']['name']
    desktop.wait_for_text('user-name', name)
    return name


class CrashedWebView(unittest.TestCase):
    def test_a_killed_web_view_comes_back_where_the_player_was_until_it_fails_too_often(self):
        with Desktop() as desktop:
            desktop.launch(wait_for_id='play')
            name = sign_in(desktop)
            press_named(desktop, 'push button', 'Voice')
            wait_until(lambda: desktop.is_showing('voice-toggle'), what='the voice view')
            # Debian's WebKitGTK has no WebRTC: the view says so and offers no join.
            desktop.wait_for_text('voice-state', VOICE_UNAVAILABLE)
            self.assertFalse(is_enabled(desktop, 'voice-toggle'))

            killed = kill_web_process(desktop)
            wait_for_new_web_process(desktop, killed)
            desktop.wait_for_text('user-name', name)
            desktop.wait_for_text('voice-state', VOICE_UNAVAILABLE)
            self.assertTrue(desktop.is_showing('voice-toggle'))
            self.assertFalse(desktop.is_showing('login'))

            # Two more crashes within the minute still come back; the fourth ends the launcher.
            for _ in range(2):
                killed = kill_web_process(desktop)
                wait_for_new_web_process(desktop, killed)
                desktop.wait_for_text('voice-state', VOICE_UNAVAILABLE)
            kill_web_process(desktop)
            status = desktop.launcher.wait(30)
            self.assertNotEqual(status, 0)
            self.assertIn(TOO_OFTEN, desktop.launcher_log.read_text(errors='replace'))

    def test_the_web_process_that_closing_ends_is_no_failure(self):
        with ProbeDesktop(site=False) as desktop:
            launcher = desktop.launch_probe()
            desktop.quit_launcher()
            self.assertEqual(launcher.returncode, 0)
            self.assertNotIn('failed', desktop.launcher_log.read_text(errors='replace'))


HANG_QUESTION = 'The launcher is not responding.'


def alerts(desktop):
    """The launcher's alert windows: top-level only, since the page's own accessibles are served by
    the web process, which a stopped process would leave unanswered."""
    return [window for window in desktop.app() if window is not None and window.getRoleName() == 'alert']


def alert_texts(alert):
    return {acc.name for acc in pyatspi.findAllDescendants(
        alert, lambda acc: acc.getRoleName() in ('label', 'push button'))}


class UnresponsivePage(unittest.TestCase):
    def test_a_stopped_web_process_is_one_hang_that_asks_and_the_question_goes_when_it_answers(self):
        with ProbeDesktop(site=False) as desktop:
            launcher = desktop.launch_probe()
            window = desktop.window_id()
            [pid] = wait_until(lambda: web_processes(launcher.pid), what='the web process')
            os.kill(pid, signal.SIGSTOP)
            try:
                # Input the stopped process leaves unanswered makes WebKit call it unresponsive;
                # clicks and keys go on arriving while the hang lasts, all of it one hang.
                def asked():
                    desktop.xdotool('windowfocus', window, 'mousemove', '--window', window, '300', '300',
                                    'click', '1', 'key', 'a')
                    return alerts(desktop)
                [alert] = wait_until(asked, timeout=60, interval=0.5, what='the question about the hang')
                self.assertTrue({HANG_QUESTION, 'Wait', 'Reload'} <= alert_texts(alert), alert_texts(alert))
                self.assertIsNone(launcher.poll())
            finally:
                os.kill(pid, signal.SIGCONT)
            wait_until(lambda: not alerts(desktop), timeout=30, what='the question to go')
            # The page answers again in the same web process: no crash, no recovery, no end.
            self.assertEqual(web_processes(launcher.pid), [pid])
            self.assertIsNone(launcher.poll())
            desktop.element('run')
            desktop.quit_launcher()
            self.assertEqual(launcher.returncode, 0)
            self.assertNotIn('failed', desktop.launcher_log.read_text(errors='replace'))


class MicrophoneTest(unittest.TestCase):
    def test_the_microphone_test_works_without_voice_chat(self):
        with Desktop(microphone='tone') as desktop:
            desktop.launch(wait_for_id='play')
            sign_in(desktop)
            press_named(desktop, 'push button', 'Voice')
            wait_until(lambda: desktop.is_showing('mic-test'), what='the voice view')
            desktop.wait_for_text('voice-state', VOICE_UNAVAILABLE)
            self.assertFalse(is_enabled(desktop, 'voice-toggle'))

            desktop.press('mic-test')
            desktop.wait_for_text('mic-test', 'Stop')
            level = desktop.element('mic-level').queryValue()
            # The sound server's tone moves the meter; the note stays empty.
            wait_until(lambda: level.currentValue > 0.3, what='the level meter to move')
            self.assertFalse(desktop.is_showing('mic-test-note'))
            desktop.wait_for_text('voice-state', VOICE_UNAVAILABLE)

            desktop.press('mic-test')
            desktop.wait_for_text('mic-test', 'Test microphone')
            wait_until(lambda: level.currentValue == 0, what='the level meter to fall back')


class Permissions(unittest.TestCase):
    def test_the_page_gets_the_microphone_without_a_prompt_and_nothing_else(self):
        with ProbeDesktop(site=False, microphone=True) as desktop:
            desktop.launch_probe()
            desktop.press('ask')
            outcomes = dict(row.split(': ') for row in desktop.wait_for_text(
                'asked', lambda t: t not in ('none', 'pending'), timeout=60).split(' | '))
            self.assertEqual(outcomes.pop('microphone'), 'allowed')
            # This desktop has no camera: WebKit refuses a camera before it asks.
            self.assertEqual(outcomes, {
                'camera': 'OverconstrainedError',
                'microphone and camera': 'OverconstrainedError',
                'notifications': 'NotAllowedError',
                'geolocation': 'NotAllowedError',
                'clipboard': 'NotAllowedError',
            })


def release_probe_binary():
    """The probe twin built as a release: the settings of a release build, a website that is never
    reached (the probe page calls none) and this machine's developer update key."""
    folder = build_dir() / 'release-probe'
    key = subprocess.run([str(ROOT / 'scripts/dev-update-key')], capture_output=True, text=True,
                         check=True).stdout.strip()
    subprocess.run(['cmake', '-S', str(ROOT), '-B', str(folder), '-G', 'Ninja', '-DZORV_RELEASE=ON',
                    '-DZORV_SITE_URL=https://zorvhold.invalid', f'-DZORV_UPDATE_PUBKEY_FILE={key}',
                    '-DZORV_BUILD_BENCH=OFF'], check=True, stdout=subprocess.DEVNULL)
    subprocess.run(['cmake', '--build', str(folder), '--target', 'zorv-launcher-probe'], check=True,
                   stdout=subprocess.DEVNULL)
    return folder / 'zorv-launcher-probe'


def menus(desktop):
    """The menus the launcher shows besides its window."""
    return [acc for acc in desktop.app() if acc.getRoleName() != 'frame']


class NotABrowser(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.release_probe = release_probe_binary()

    def right_click(self, desktop):
        window = desktop.window_id()
        desktop.xdotool('mousemove', '--window', window, '400', '400')
        desktop.xdotool('click', '3')
        desktop.wait_for_text('context-menus', 'right clicks 1')

    def test_a_right_click_opens_the_web_views_menu_in_a_developer_build(self):
        with ProbeDesktop(site=False) as desktop:
            desktop.launch(probe_binary(), wait_for_id='run')
            self.right_click(desktop)
            wait_until(lambda: menus(desktop), what='the context menu')

    def test_a_release_build_opens_no_menu_and_neither_navigates_nor_reloads_by_key(self):
        with ProbeDesktop(site=False) as desktop:
            desktop.launch(self.release_probe, wait_for_id='run')
            self.right_click(desktop)
            # The web view asks for its menu before it passes on the page's next message, so the
            # reply to a command call comes after any menu would have opened.
            self.assertEqual(desktop.call('site_url'), {'ok': True, 'value': 'https://zorvhold.invalid'})
            self.assertEqual(menus(desktop), [])

            desktop.press('history')
            desktop.wait_for_text('where', '#one')
            button = desktop.element('history').queryComponent()
            size = button.getSize()
            button.grabFocus()
            for keys in ('alt+Left', 'alt+Right', 'BackSpace', 'F5', 'ctrl+r', 'ctrl+plus', 'ctrl+minus'):
                desktop.xdotool('key', keys)
            desktop.xdotool('click', '8')
            desktop.xdotool('click', '9')
            # Keys reach the page in order: the call typed after them is answered after them.
            self.assertEqual(desktop.call('site_url'), {'ok': True, 'value': 'https://zorvhold.invalid'})
            self.assertEqual(desktop.text('where'), '#one')
            self.assertEqual(desktop.text('stored'), 'runs 1')
            self.assertEqual(button.getSize(), size, 'zoomed')
            self.assertEqual(menus(desktop), [])


if __name__ == '__main__':
    unittest.main()
