"""Push-to-talk end to end: keys and mouse buttons pressed on the X server reach the page as "ptt".

Runs the launcher built with the probe page; xdotool presses keys through the XTEST extension,
as a real keyboard and mouse would, while the page shows each "ptt" event it receives. A key is
held during a command call only as a mouse button: a held keyboard key would type into the call.
"""
import subprocess
import time
import unittest

from harness import ProbeTestCase

# Several watcher polls (25 ms each): long enough for a second, unwanted event to show up.
QUIET_SECONDS = 0.4
V, MOUSE_4, MOUSE_5 = 86, 5, 6


class Hands:
    """One xdotool that stays connected: the X server lets go of every key and button that an
    XTEST client holds as soon as that client disconnects, so one-shot `xdotool keydown` calls
    cannot hold anything."""

    def __init__(self, desktop):
        self.xdotool = subprocess.Popen(['xdotool', '-'], stdin=subprocess.PIPE, text=True, env=desktop.env())

    def do(self, *command):
        self.xdotool.stdin.write(' '.join(command) + '\n')
        self.xdotool.stdin.flush()

    def close(self):
        self.xdotool.stdin.close()
        self.xdotool.wait(10)


class PushToTalk(ProbeTestCase):
    def setUp(self):
        self.seen = len(self.ptt_events())
        self.hands = Hands(self.desktop)
        self.addCleanup(self.set_key, 0)
        self.addCleanup(self.hands.close)  # lets go of anything still held

    def ptt_events(self):
        text = self.desktop.text('events')
        return [] if text == 'none' else [e for e in text.split(' | ') if e.startswith('ptt ')]

    def new_events(self):
        return self.ptt_events()[self.seen:]

    def wait_for_events(self, expected):
        """Waits until the events since the test began are `expected`, then checks no more follow."""
        self.desktop.wait_for_text('events', lambda _: len(self.new_events()) >= len(expected))
        time.sleep(QUIET_SECONDS)
        self.assertEqual(self.new_events(), expected)

    def set_key(self, vk):
        self.assertEqual(self.desktop.call('set_ptt_key', {'vk': vk}), {'ok': True, 'value': None})

    def press_and_release(self, down, up):
        self.hands.do(*down)
        self.wait_for_events(['ptt true'])
        self.hands.do(*up)
        self.wait_for_events(['ptt true', 'ptt false'])

    def test_a_keyboard_key_gives_one_true_and_one_false(self):
        self.set_key(V)
        self.press_and_release(('keydown', 'v'), ('keyup', 'v'))

    def test_an_extra_mouse_button_gives_one_true_and_one_false(self):
        self.set_key(MOUSE_4)
        self.press_and_release(('mousedown', '8'), ('mouseup', '8'))

    def test_a_key_held_when_it_becomes_watched_reports_true(self):
        self.hands.do('mousedown', '9')
        time.sleep(QUIET_SECONDS)
        self.assertEqual(self.new_events(), [])  # not watched yet
        self.set_key(MOUSE_5)
        self.wait_for_events(['ptt true'])
        self.hands.do('mouseup', '9')
        self.wait_for_events(['ptt true', 'ptt false'])

    def test_clearing_the_key_while_held_reports_false_once(self):
        self.set_key(MOUSE_4)
        self.hands.do('mousedown', '8')
        self.wait_for_events(['ptt true'])
        self.set_key(0)
        self.wait_for_events(['ptt true', 'ptt false'])
        self.hands.do('mouseup', '8')
        self.wait_for_events(['ptt true', 'ptt false'])


if __name__ == '__main__':
    unittest.main()
