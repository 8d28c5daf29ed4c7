"""The page's language in the real launcher: the catalogs come in through the launcher's own
scheme, and the switch redraws the page and its dialogs.
"""
import unittest

from harness import Desktop


class Language(unittest.TestCase):
    def test_the_switch_turns_the_page_mongolian_and_back(self):
        with Desktop() as desktop:
            desktop.launch(wait_for_id='play')
            desktop.wait_for_text('login', 'Sign in with Steam')
            desktop.press('lang-mn')
            desktop.wait_for_text('login', 'Steam-ээр нэвтрэх')
            self.assertEqual(desktop.text('hero-name').casefold(), 'Амьд үлдэгч'.casefold())
            desktop.press('play')
            desktop.wait_for_text('join-title', 'The Isle эхэлж байна')
            desktop.press('join-ok')
            desktop.press('lang-en')
            desktop.wait_for_text('login', 'Sign in with Steam')


if __name__ == '__main__':
    unittest.main()
