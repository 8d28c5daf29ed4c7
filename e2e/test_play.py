"""Starting the game end to end: the real launcher and page, on a desktop with and without a
program for Steam's links.
"""
import unittest

from harness import Desktop, wait_until


class Play(unittest.TestCase):
    def test_without_a_program_for_steam_links_the_dialog_says_steam_did_not_start(self):
        with Desktop(schemes=('https', 'http')) as desktop:
            desktop.launch(wait_for_id='play')
            desktop.wait_for_text('inf-status', 'Online')
            desktop.press('play')
            desktop.wait_for_text('join-title', 'Steam did not start')
            self.assertEqual(desktop.text('join-line'), 'Install Steam or start it, then press Play again.')
            self.assertFalse(desktop.is_showing('join-steps'))
            self.assertEqual(desktop.opened_urls(), [])

    def test_with_steam_the_dialog_shows_the_join_steps(self):
        with Desktop() as desktop:
            desktop.launch(wait_for_id='play')
            desktop.wait_for_text('inf-status', 'Online')
            desktop.press('play')
            desktop.wait_for_text('join-title', 'The Isle is starting')
            wait_until(lambda: desktop.is_showing('join-steps'), what='the join steps')
            wait_until(lambda: desktop.opened_urls() == ['steam://rungameid/376210'], what='the game start link')


if __name__ == '__main__':
    unittest.main()
