"""packaging/changelog-notes: the notes of one version out of a changelog in the Keep a Changelog
format, as the release takes them when it is given no notes file.

    python3 -m unittest discover -s packaging/tests -p 'test_changelog_notes.py' -v
"""
import subprocess
import tempfile
import unittest
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
CHANGELOG_NOTES = ROOT / 'packaging/changelog-notes'

CHANGELOG = '''# Changelog

All notable changes.

## [Unreleased]

- Not out yet.

## [1.2.10] - 2027-02-01

- Ten.

## [1.2.1] - 2027-01-20

### Fixed

- Шинэ: the map draws again.


## 1.2.0

- Plain heading.
## [1.1.0] - 2027-01-01

## [1.0.0] - 2026-12-01

- The first one.

[1.2.1]: https://example.invalid/compare/1.2.0...1.2.1
[1.0.0]: https://example.invalid/tag/1.0.0
'''


def notes(version, content):
    with tempfile.TemporaryDirectory() as folder:
        changelog = Path(folder) / 'CHANGELOG.md'
        changelog.write_bytes(content)
        return subprocess.run([CHANGELOG_NOTES, version, changelog], capture_output=True, text=True)


class ChangelogNotes(unittest.TestCase):
    def test_prints_the_section_of_the_version_alone(self):
        cases = [
            ('a section between two, its heading without marks', '1.2.1', 'Fixed\n\n- Шинэ: the map draws again.\n'),
            ('a longer version that starts alike', '1.2.10', '- Ten.\n'),
            ('a heading without brackets or date', '1.2.0', '- Plain heading.\n'),
            ('the last section, without the link definitions', '1.0.0', '- The first one.\n'),
        ]
        for name, version, expected in cases:
            with self.subTest(name):
                printed = notes(version, CHANGELOG.encode())
                self.assertEqual((printed.returncode, printed.stdout, printed.stderr), (0, expected, ''))

    def test_refuses_what_gives_no_notes(self):
        cases = [
            ('no section', '1.3.0', CHANGELOG.encode(), 'has no section for version 1.3.0'),
            ('a version only named in a link', '1.2', CHANGELOG.encode(), 'has no section for version 1.2'),
            ('an empty section', '1.1.0', CHANGELOG.encode(), 'the section of version 1.1.0'),
            ('not UTF-8', '1.0.0', b'## [1.0.0]\n\n- caf\xe9\n', 'is not UTF-8'),
        ]
        for name, version, content, message in cases:
            with self.subTest(name):
                refused = notes(version, content)
                self.assertEqual((refused.returncode, refused.stdout), (1, ''))
                self.assertIn(message, refused.stderr)

    def test_this_projects_changelog_has_notes_for_its_version(self):
        # A raised version without its section would stop the next release.
        version = subprocess.run(['sed', '-n', r's/^set(ZORV_VERSION "\([^"]*\)".*/\1/p', ROOT / 'host/CMakeLists.txt'],
                                 capture_output=True, text=True, check=True).stdout.strip()
        printed = subprocess.run([CHANGELOG_NOTES, version], capture_output=True, text=True)
        self.assertEqual(printed.returncode, 0, printed.stderr)
        self.assertFalse([line for line in printed.stdout.splitlines() if line.startswith('#')])


if __name__ == '__main__':
    unittest.main()
