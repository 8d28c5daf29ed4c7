"""Signing in through the browser, end to end: the real launcher and page, the development
website, and a recording URL handler standing in for the browser.
"""
import re
import unittest
import urllib.parse
import urllib.request
from html.parser import HTMLParser

from harness import Desktop, wait_until

LINK = re.compile(r'^http://localhost:3262/launcher/link\?port=(\d+)&state=([0-9a-f]{48})'
                  r'&code_challenge=([A-Za-z0-9_-]{43})&code_challenge_method=S256$')


class FormReader(HTMLParser):
    """Collects the first form of a page: its action and its hidden fields."""

    def __init__(self):
        super().__init__()
        self.action = None
        self.fields = {}

    def handle_starttag(self, tag, attrs):
        attrs = dict(attrs)
        if tag == 'form' and self.action is None:
            self.action = attrs.get('action')
        elif tag == 'input' and attrs.get('type') == 'hidden':
            self.fields[attrs['name']] = attrs.get('value', '')


def approve_like_a_browser(link):
    """Opens the link page, submits its Approve form and follows the redirect to the launcher."""
    with urllib.request.urlopen(link, timeout=10) as page:
        form = FormReader()
        form.feed(page.read().decode())
    approve = urllib.parse.urljoin(link, form.action) + '?' + urllib.parse.urlencode(form.fields)
    with urllib.request.urlopen(approve, timeout=10) as answer:
        return answer.geturl(), answer.status, answer.read().decode()


def badge_of(card):
    """The badge the top bar gives a player card: Admin, else the package's title, else Player."""
    if card['user'].get('admin'):
        return 'Admin'
    return (card.get('vip') or {}).get('title') or 'Player'


class SignIn(unittest.TestCase):
    def assert_signed_in(self, desktop, card):
        desktop.wait_for_text('hero-name', card['user']['name'])
        desktop.wait_for_text('hero-hello', 'Welcome back,')
        wait_until(lambda: desktop.is_showing('logout'), what='the Sign Out button')
        self.assertFalse(desktop.is_showing('login'))
        self.assert_top_bar_says_who(desktop, card)

    def assert_top_bar_says_who(self, desktop, card):
        """A screen reader finds who is signed in: the top bar's name and badge are objects of
        their own in the accessibility tree, inside a block that says what they are."""
        who = desktop.element('who')
        self.assertEqual(who.name, 'Signed in')
        for element_id, expected in (('user-name', card['user']['name']), ('user-badge', badge_of(card))):
            element = desktop.element(element_id)
            self.assertEqual(element.getRoleName(), 'list item', element_id)
            self.assertEqual(desktop.text(element_id).casefold(), expected.casefold(), element_id)

    def test_browser_sign_in_then_a_restart_with_the_stored_token(self):
        with Desktop() as desktop:
            desktop.launch(wait_for_id='play')
            desktop.wait_for_text('hero-name', 'Survivor')

            desktop.press('login')
            link = wait_until(lambda: [u for u in desktop.opened_urls() if '/launcher/link' in u],
                              what='the sign-in link in the browser')[0]
            port, state, _ = LINK.match(link).groups()
            self.assertTrue(1 <= int(port) <= 65535)
            self.assertEqual(desktop.text('login-note'), 'Sign in with Steam in your browser, then press «Approve».')

            final_url, status, body = approve_like_a_browser(link)
            self.assertTrue(final_url.startswith(f'http://127.0.0.1:{port}/callback?code='), final_url)
            self.assertTrue(final_url.endswith(f'&state={state}'))
            self.assertEqual(status, 200)
            self.assertIn('<h1>Нэвтэрлээ</h1>', body)

            card = desktop.control('GET', '/state/me')
            self.assert_signed_in(desktop, card)

            desktop.quit_launcher()
            opened_before = len(desktop.opened_urls())
            desktop.launch(wait_for_id='play')
            self.assert_signed_in(desktop, card)
            self.assertEqual(len(desktop.opened_urls()), opened_before, 'no browser step on the second start')

    @staticmethod
    def trades(desktop):
        """The bodies of the page's POST /token calls in the website's log."""
        return [r['body'] for r in desktop.control('GET', '/log')
                if r['method'] == 'POST' and r['path'] == '/api/launcher/token']

    def test_another_program_answering_first_does_not_keep_the_browser_out(self):
        """A local program reads the link from the browser's command line and answers the
        listener first with a code of its own; the trade of that code fails, and the browser's
        own callback still signs the player in."""
        with Desktop() as desktop:
            desktop.launch(wait_for_id='play')
            desktop.wait_for_text('hero-name', 'Survivor')
            desktop.press('login')
            link = wait_until(lambda: [u for u in desktop.opened_urls() if '/launcher/link' in u],
                              what='the sign-in link in the browser')[0]
            port, state, _ = LINK.match(link).groups()

            # A code the website issued for the other program's own sign-in, with its own challenge.
            foreign = desktop.control('POST', '/code', {'challenge': 'A' * 43})['code']
            desktop.control('DELETE', '/log')
            with urllib.request.urlopen(f'http://127.0.0.1:{port}/callback?code={foreign}&state={state}',
                                        timeout=10) as answer:
                self.assertEqual(answer.status, 200)
            wait_until(lambda: self.trades(desktop), what="the page's trade of the other program's code")

            _, status, body = approve_like_a_browser(link)
            self.assertEqual(status, 200)
            self.assertIn('<h1>Нэвтэрлээ</h1>', body)
            self.assert_signed_in(desktop, desktop.control('GET', '/state/me'))
            trades = self.trades(desktop)
            self.assertEqual(len(trades), 2, trades)
            self.assertEqual(trades[0]['code'], foreign)
            self.assertEqual(trades[0]['code_verifier'], trades[1]['code_verifier'])


if __name__ == '__main__':
    unittest.main()
