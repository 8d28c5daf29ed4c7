"""The launcher host end to end: window, served page, policy, storage and the command bridge.

Runs the launcher built with the probe page (e2e/fixtures/probe-page), which reports what the
web view allowed and runs command calls typed into its #call field.
"""
import re
import signal
import subprocess
import unittest

from harness import ProbeDesktop, ProbeTestCase, probe_binary, wait_until

SITE = 'http://localhost:3262'


class HostEndToEnd(ProbeTestCase):
    def test_one_centred_window_with_its_size_limits(self):
        desktop = self.desktop
        windows = subprocess.run(['xdotool', 'search', '--onlyvisible', '--name', '^ZORV HOLD$'],
                                 env=desktop.env(), capture_output=True, text=True).stdout.split()
        self.assertEqual(len(windows), 1)
        info = subprocess.run(['xwininfo', '-id', windows[0]], env=desktop.env(), capture_output=True,
                              text=True).stdout
        width = int(re.search(r'Width: (\d+)', info)[1])
        height = int(re.search(r'Height: (\d+)', info)[1])
        x = int(re.search(r'Absolute upper-left X: +(-?\d+)', info)[1])
        y = int(re.search(r'Absolute upper-left Y: +(-?\d+)', info)[1])
        self.assertEqual((width, height), (1100, 700))
        self.assertEqual((x, y), ((desktop.width - 1100) // 2, (desktop.height - 700) // 2))
        hints = subprocess.run(['xprop', '-id', windows[0], 'WM_NORMAL_HINTS', 'WM_CLASS', 'WM_NAME'],
                               env=desktop.env(), capture_output=True, text=True).stdout
        self.assertIn('program specified minimum size: 900 by 600', hints)
        self.assertIn('"zorv-launcher"', hints)
        self.assertIn('"ZORV HOLD"', hints)

    def test_policy_refuses_inline_foreign_and_eval_while_the_module_runs(self):
        desktop = self.desktop
        self.assertEqual(desktop.text('module'), 'module ran')
        violations = desktop.wait_for_text('violations', lambda t: 'eval' in t)
        self.assertIn('script-src-elem inline', violations)
        self.assertIn('http://127.0.0.1:9/foreign.js', violations)
        self.assertNotIn('img-src', violations)  # pictures from https addresses are allowed

    def test_only_html_carries_the_policy(self):
        headers = self.desktop.wait_for_text('headers', lambda t: t != 'none')
        page, sheet = headers.split(' | ')
        self.assertEqual(page, "index.html: default-src 'self'; img-src 'self' data: https: " + SITE +
                         "; style-src 'self'; script-src 'self'; connect-src 'self' " + SITE +
                         ' ws://127.0.0.1:7880 https: wss:')
        self.assertEqual(sheet, 'style.css: no policy')

    def test_bridge_answers_values_and_failure_texts(self):
        desktop = self.desktop
        cases = [
            ('site_url', {}, {'ok': True, 'value': SITE}),
            ('Site_url', {}, {'ok': False, 'failure': 'Command Site_url not found'}),
            ('open_link', {}, {'ok': False,
                               'failure': 'invalid args `url` for command `open_link`: missing required key url'}),
            ('open_link', {'url': SITE}, {'ok': False, 'failure': 'link not allowed'}),
            ('open_link', {'url': SITE + '/ru les'}, {'ok': False, 'failure': 'link not allowed'}),
        ]
        for name, args, reply in cases:
            with self.subTest(name=name, args=args):
                self.assertEqual(desktop.call(name, args), reply)
        self.assertEqual(desktop.opened_urls(), [])

    def test_links_and_the_game_reach_the_desktop(self):
        desktop = self.desktop
        self.assertEqual(desktop.call('open_link', {'url': SITE + '/rules'}), {'ok': True, 'value': None})
        self.assertEqual(desktop.call('open_link', {'url': 'https://discord.gg/zorvhold'}), {'ok': True, 'value': None})
        self.assertEqual(desktop.call('play', {'address': '203.0.113.24:7777'}), {'ok': True, 'value': None})
        wait_until(lambda: len(desktop.opened_urls()) >= 3, what='three opened links')
        self.assertEqual(sorted(desktop.opened_urls()),
                         sorted([SITE + '/rules', 'https://discord.gg/zorvhold', 'steam://rungameid/376210']))

    def test_notifications_are_cut_and_sent_under_the_application_id(self):
        desktop = self.desktop
        title = 'Сервер ' * 20
        self.assertEqual(desktop.call('notify', {'title': title, 'body': 'b' * 300}), {'ok': True, 'value': None})
        shown = wait_until(desktop.notifications, what='a notification')
        self.assertEqual(shown, [{'app': 'mn.zorvhold.launcher', 'title': title[:80], 'body': 'b' * 200}])
        reply = desktop.call('notify', {'title': 'no body'})
        self.assertEqual(reply['failure'], 'invalid args `body` for command `notify`: missing required key body')

    def test_replies_from_the_worker_pool_are_released_on_the_main_thread(self):
        desktop = self.desktop
        desktop.press('burst')
        desktop.wait_for_text('burst-result', '300 replies', timeout=60)
        self.assertNotIn('released off the main thread', desktop.launcher_log.read_text(errors='replace'))


class Restart(unittest.TestCase):
    def test_a_value_stored_just_before_the_end_survives(self):
        # At once, as a desktop that logs out does; a terminal that closes too, alone or during
        # the end that SIGTERM began.
        endings = [[signal.SIGTERM]] * 3 + [[signal.SIGTERM, signal.SIGHUP], [signal.SIGHUP]] * 2
        with ProbeDesktop(site=False) as desktop:
            desktop.launch_probe()
            for signals in endings:
                with self.subTest(' then '.join(sig.name for sig in signals)):
                    desktop.press('store')
                    stored = desktop.wait_for_text('saved-now', lambda t: t != 'none')
                    for sig in signals:
                        desktop.launcher.send_signal(sig)
                    self.assertEqual(desktop.launcher.wait(10), 0)
                    desktop.quit_launcher()
                    desktop.launch_probe()
                    self.assertEqual(desktop.wait_for_text('saved-before', lambda t: t != 'none'), stored)

    def test_page_storage_survives_a_restart(self):
        with ProbeDesktop(site=False) as desktop:
            desktop.launch_probe()
            desktop.wait_for_text('stored', 'runs 1')
            desktop.launcher.kill()
            desktop.launcher.wait()
            desktop.launch_probe()
            desktop.wait_for_text('stored', 'runs 2')


class SecondStart(unittest.TestCase):
    """One launcher per desktop session: a second start brings the running launcher's window to
    the front and ends, without a window of its own."""

    def test_brings_the_minimised_window_back_to_the_front_and_ends(self):
        with ProbeDesktop(site=False, window_manager=True) as desktop:
            first = desktop.launch_probe()
            window = desktop.window_id()
            desktop.xdotool('windowminimize', '--sync', window)
            wait_until(lambda: desktop.window_state(window) == 'Iconic', what='the window minimised')

            # Started from a desktop's menu, the start carries its startup id, which lets the
            # running window take the focus in its name.
            second = subprocess.run([str(probe_binary())], env=desktop.env(DESKTOP_STARTUP_ID='zorv-e2e-second-start'),
                                    capture_output=True, text=True, timeout=2)
            self.assertEqual(second.returncode, 0, second.stderr)
            wait_until(lambda: desktop.window_state(window) == 'Normal', what='the window restored')
            wait_until(lambda: desktop.active_window() == window, what='the window active')
            self.assertIn('"zorv-e2e-second-start"', desktop.xprop('-id', window, '_NET_STARTUP_ID'))
            self.assertEqual(desktop.windows(), [window])
            self.assertIsNone(first.poll(), 'the running launcher must go on')
            self.assertEqual(desktop.text('module'), 'module ran')

    def test_a_start_while_the_launcher_ends_runs(self):
        with ProbeDesktop(site=False) as desktop:
            first = desktop.launch_probe()
            first.send_signal(signal.SIGTERM)
            # The window goes at once; the process lives on a moment while the page's storage is written.
            wait_until(lambda: not desktop.windows(), what='the window to close')
            self.assertIsNone(first.poll(), 'the launcher ended before the second start')
            second = desktop.launch_probe()
            self.assertEqual(first.wait(10), 0)
            self.assertIsNone(second.poll())
            self.assertEqual(len(desktop.windows()), 1)


class StartFailure(unittest.TestCase):
    def test_without_a_display_the_launcher_says_why_and_fails(self):
        result = subprocess.run([str(probe_binary())], env={'PATH': '/usr/bin:/bin', 'DISPLAY': ':9999'},
                                capture_output=True, text=True, timeout=30)
        self.assertNotEqual(result.returncode, 0)
        self.assertTrue(result.stderr.startswith('error while running the launcher: '), result.stderr)


if __name__ == '__main__':
    unittest.main()
