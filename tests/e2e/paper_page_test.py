#!/usr/bin/env python3
"""End-to-end test of DIR/paper.html in a real browser: a short receipt
through the simulator, then the page loaded in headless Chromium, whose
document must hold the roll line for line. Exits with 77 (skipped) when no
Chromium is installed.

Usage: paper_page_test.py PATH-TO-fiscal-sim PATH-TO-fiscal-host
"""

import html.parser
import os
import shutil
import subprocess
import sys
import tempfile

from simlib import SimTestCase, die_with_parent, run_tests, squeezed

SKIPPED = 77
BROWSERS = ("chromium", "chromium-browser")


def find_browser():
    for name in BROWSERS:
        path = shutil.which(name)
        if path:
            return path
    return None


def dump_dom(browser, page):
    """The page's document after Chromium loaded and laid it out."""
    profile = tempfile.mkdtemp(prefix="paper-page-browser-")
    try:
        command = [
            browser, "--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
            "--disable-background-networking", "--disable-component-update", "--disable-sync",
            "--user-data-dir=" + profile,
        ]
        # Chromium refuses to run as root inside its sandbox.
        if os.geteuid() == 0:
            command.append("--no-sandbox")
        command += ["--dump-dom", "file://" + os.path.abspath(page)]
        done = subprocess.run(command, capture_output=True, timeout=120,
                              preexec_fn=die_with_parent)
        if done.returncode != 0:
            raise AssertionError("chromium failed: %s" % done.stderr.decode(errors="replace"))
        return done.stdout.decode("utf-8")
    finally:
        shutil.rmtree(profile, True)


class RollParser(html.parser.HTMLParser):
    """The roll's printed lines, with the classes of their pieces, and its
    cuts, in page order: ("line", text, classes) and ("cut", "", set())."""

    def __init__(self):
        super().__init__()
        self.items = []
        self.depth = 0  # of the div being read, 0 outside a roll item

    def handle_starttag(self, tag, attrs):
        classes = set((dict(attrs).get("class") or "").split())
        if self.depth:
            self.depth += tag == "div"
            if tag == "span":
                self.items[-1][2].update(classes)
            return
        if tag == "div" and ("l" in classes or "cut" in classes):
            self.items.append(["line" if "l" in classes else "cut", "", set()])
            self.depth = 1

    def handle_endtag(self, tag):
        if self.depth and tag == "div":
            self.depth -= 1

    def handle_data(self, data):
        if self.depth and self.items[-1][0] == "line":
            self.items[-1][1] += data


class PaperPageTest(SimTestCase):
    BROWSER = None

    def test_the_page_shows_the_roll(self):
        self.start_simulator()
        host = self.host()
        self.prepare_register(host)
        for step in (["receipt", "open", "--type", "sale"],
                     ["item", "--name", "ХЛЕБ", "--price", "12.50", "--qty", "2", "--tax", "1"],
                     ["receipt", "close", "--cash", "30.00"]):
            host.ok(self, *step)

        parser = RollParser()
        parser.feed(dump_dom(self.BROWSER, self.path("paper.html")))
        page = [("cut", "") if kind == "cut" else ("line", squeezed(text))
                for kind, text, _ in parser.items]
        # The roll of this run, the same lines as the text roll.
        roll = [("cut", "") if line == "--- cut ---" else ("line", line)
                for line in self.paper_lines()]
        self.assertEqual(page, roll)

        receipt = page[max(i for i, (_, t) in enumerate(page)
                           if t.startswith("ФИСКАЛЬНЫЙ КАССОВЫЙ ЧЕК")):]
        for line in ("ХЛЕБ", "12.50 x 2 = 25.00", "ИТОГО 25.00", "НАЛИЧНЫМИ 30.00",
                     "СДАЧА 5.00"):
            self.assertIn(("line", line), receipt)
        # The total stands out on paper, so it does on the page.
        total = next(classes for kind, text, classes in parser.items if text.strip()
                     .startswith("ИТОГО"))
        self.assertTrue(total & {"b", "w", "h"}, total)


if __name__ == "__main__":
    browser = find_browser()
    if browser is None:
        print("skipped: no chromium on PATH (scripts/setup installs it)")
        sys.exit(SKIPPED)
    PaperPageTest.BROWSER = browser
    sys.exit(run_tests(__doc__))
