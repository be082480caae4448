#!/usr/bin/env python3
"""Checks that the generator's copy of the entry rules agrees with the program's rules."""

import copy
import json
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import gen_catalog as g  # noqa: E402

GOOD = {
    "fullName": "Owner/App", "owner": "Owner", "name": "App", "stars": 10,
    "license": "MIT", "description": "d", "pushedAt": "2026-01-01T00:00:00Z",
    "topics": [], "downloads": {"windows": {
        "file": True, "name": "App.exe", "size": 5,
        "url": "https://github.com/Owner/App/releases/download/v1/App.exe"}},
}


def entry(**changes):
    e = copy.deepcopy(GOOD)
    for k, v in changes.items():
        if v is KeyError:
            e.pop(k, None)
        else:
            e[k] = v
    return e


def win(**changes):
    d = dict(GOOD["downloads"]["windows"], **changes)
    return {"windows": d}


class EntryRules(unittest.TestCase):
    def test_cases(self):
        cases = [
            ("valid", entry(), True),
            ("stars -1", entry(stars=-1), False),
            ("stars 12.5", entry(stars=12.5), False),
            ("stars true", entry(stars=True), False),
            ("no topics", entry(topics=KeyError), False),
            ("screenshots null", entry(screenshots=None), True),
            ("screenshots [1]", entry(screenshots=[1]), False),
            ("language 3", entry(language=3), False),
            ("owner in other case", entry(owner="owner"), False),
            ("leading dot", entry(fullName=".x/App", owner=".x"), False),
            ("second slash", entry(fullName="Owner/App/x", name="App/x"), False),
            ("other repository's release",
             entry(downloads=win(url="https://github.com/Other/App/releases/download/v1/App.exe")), False),
            ("prefix in other case",
             entry(downloads=win(url="https://github.com/owner/app/releases/download/v1/App.exe")), False),
            ("file false", entry(downloads=win(file=False)), False),
            ("no windows", entry(downloads={"linux": GOOD["downloads"]["windows"]}), False),
        ]
        for label, e, keep in cases:
            with self.subTest(label):
                self.assertEqual(g.validate_catalog_entry(e, "windows", set()), keep)

    def test_first_of_letter_case_duplicates_wins(self):
        kept = set()
        other = entry(fullName="owner/app", owner="owner", name="app",
                      downloads=win(url="https://github.com/owner/app/releases/download/v1/App.exe"))
        bad = entry(stars=-1)
        self.assertFalse(g.validate_catalog_entry(bad, "windows", kept))
        self.assertTrue(g.validate_catalog_entry(entry(), "windows", kept))
        self.assertFalse(g.validate_catalog_entry(other, "windows", kept))


class DocumentRules(unittest.TestCase):
    def doc(self, generated="2026-12-17T10:08:36.998Z", apps=None):
        return json.dumps({"generatedAt": generated, "apps": [entry()] if apps is None else apps})

    def test_generated_at(self):
        g.parse_catalog(self.doc())
        for bad in ("2026-12-17 10:08:36.998Z", "2026-12-17T10:08:36Z", "2026-13-17T10:08:36.998Z"):
            with self.subTest(bad), self.assertRaises(ValueError):
                g.parse_catalog(self.doc(generated=bad))

    def test_unreadable(self):
        for text in ('{"generatedAt":"x","generatedAt":"y","apps":[]}', self.doc() + " x", "[]"):
            with self.subTest(text[:30]), self.assertRaises(ValueError):
                g.parse_catalog(text)

    def test_no_valid_entry(self):
        with self.assertRaises(ValueError):
            g.parse_catalog(self.doc(apps=[entry(stars=-1)]))


class WindowsFiles(unittest.TestCase):
    def d(self, name, url_file=None):
        return {"name": name, "size": 10,
                "url": f"https://github.com/O/R/releases/download/v1/{url_file or name}"}

    def test_cases(self):
        cases = [
            ("App-setup.exe", None, False, True),
            ("App-x64.msi", None, False, True),
            ("tool.zip", None, False, False),
            ("tool.zip", None, True, True),
            ("tool-win.zip", None, False, True),
            ("App.dmg", None, True, False),
            ("App-arm64.exe", None, True, False),
            ("App-linux.zip", None, True, False),
            ("App.pdb.zip", None, True, False),
            ("pdbs-for-app-64-bit.windows.zip", None, False, False),
            ("App-1.0-win64-dbgsym.zip", None, False, False),
            ("pdbsync-win.zip", None, False, True),
            ("App-1.0-arm.exe", None, False, False),
            ("App_armhf.msi", None, False, False),
            ("Farm-setup.exe", None, False, True),
            ("App+1.exe", "App%2B1.exe", False, True),
            ("App+1.exe", "App.1.exe", False, False),
            ("CON.exe", None, False, False),
        ]
        for name, url_file, confirmed, offered in cases:
            with self.subTest(name=name, url=url_file, confirmed=confirmed):
                self.assertEqual(g.offered_on_windows(self.d(name, url_file), "O/R", confirmed), offered)


class Screenshots(unittest.TestCase):
    COMMIT = "0123456789abcdef0123456789abcdef01234567"

    def read(self, *lines, repos=("O/R", "O/S")):
        with tempfile.NamedTemporaryFile("w", suffix=".txt", encoding="utf-8", delete=False) as f:
            f.write("# header\n" + "".join(line + "\n" for line in lines))
        try:
            return g.read_screenshots(f.name, set(repos))
        finally:
            os.unlink(f.name)

    def test_pinned_addresses_of_the_apps_own_repository(self):
        good = f"https://raw.githubusercontent.com/O/R/{self.COMMIT}/docs/main.png"
        self.assertEqual(self.read(f"O/R | {good}"), {"O/R": [good]})
        upper = f"https://raw.githubusercontent.com/O/R/{self.COMMIT}/images/1.PNG"
        self.assertEqual(self.read(f"O/R | {upper}"), {"O/R": [upper]})
        cases = [
            ("a branch, not a commit", "O/R | https://raw.githubusercontent.com/O/R/main/docs/main.png"),
            ("another repository", f"O/R | https://raw.githubusercontent.com/O/S/{self.COMMIT}/a.png"),
            ("another host", f"O/R | https://github.com/O/R/raw/{self.COMMIT}/a.png"),
            ("plain http", f"O/R | http://raw.githubusercontent.com/O/R/{self.COMMIT}/a.png"),
            ("not a picture", f"O/R | https://raw.githubusercontent.com/O/R/{self.COMMIT}/README.md"),
            ("an app not in the lists", f"X/Y | https://raw.githubusercontent.com/X/Y/{self.COMMIT}/a.png"),
            ("an app twice", f"O/R | {good}", f"O/R | {good}"),
        ]
        for label, *lines in cases:
            with self.subTest(label), self.assertRaises(g.SourceError):
                self.read(*lines)


if __name__ == "__main__":
    unittest.main()
