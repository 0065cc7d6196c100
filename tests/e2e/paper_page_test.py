#!/usr/bin/env python3
"""End-to-end test of DIR/paper.html in a real browser: a short receipt
through the simulator, then the page loaded in headless Chromium, whose
document must hold the roll line for line; and the roll's layout measured
in windows of 600 px and of the paper's own 80 mm: as wide as the paper
width setting in characters, centred lines centred, no line cut off.
Exits with 77 (skipped) when no Chromium is installed.

Usage: paper_page_test.py PATH-TO-fiscal-sim PATH-TO-fiscal-host
"""

import html.parser
import json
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


def dump_dom(browser, page, width=None):
    """The page's document after Chromium loaded and laid it out, in a
    window of the given width in CSS pixels."""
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
        if width is not None:
            command += ["--window-size=%d,900" % width, "--force-device-scale-factor=1",
                        "--hide-scrollbars"]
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


# Measures the laid-out roll and writes the figures into the document, so
# that --dump-dom brings them out. For each line: its box, and the extent of
# its printed characters (leading and trailing spaces left out).
MEASURE = """
<script>
function extent(line) {
  const walker = document.createTreeWalker(line, NodeFilter.SHOW_TEXT);
  let first = null, last = null;
  for (let n = walker.nextNode(); n; n = walker.nextNode()) {
    for (let i = 0; i < n.data.length; i++) {
      if (n.data[i] === " ") continue;
      if (!first) first = [n, i];
      last = [n, i + 1];
    }
  }
  if (!first) return null;
  const r = document.createRange();
  r.setStart(first[0], first[1]);
  r.setEnd(last[0], last[1]);
  const b = r.getBoundingClientRect();
  return [b.left, b.right];
}
const roll = document.querySelector(".roll");
const style = getComputedStyle(roll);
const box = roll.getBoundingClientRect();
const probe = document.createElement("div");
probe.className = "l";
probe.innerHTML = '<span class="fb">' + "0".repeat(64) + "</span>";
roll.appendChild(probe);
const ch = probe.firstChild.getBoundingClientRect().width / 64;
probe.remove();
const out = {
  viewport: document.documentElement.clientWidth,
  scrollWidth: document.documentElement.scrollWidth,
  left: box.left + parseFloat(style.paddingLeft),
  right: box.right - parseFloat(style.paddingRight),
  ch: ch,
  lines: [...roll.querySelectorAll(".l")].map(l => ({
    text: l.textContent, narrow: l.classList.contains("n"), centre: l.classList.contains("c"),
    box: [l.getBoundingClientRect().left, l.getBoundingClientRect().right], ink: extent(l)})),
};
const pre = document.createElement("pre");
pre.id = "measured";
pre.textContent = JSON.stringify(out);
document.body.appendChild(pre);
</script>
"""


def measured(browser, page, width):
    """The figures of MEASURE for the page in a window of that width."""
    with open(page, encoding="utf-8") as f:
        text = f.read()
    probe = page + ".measure.html"
    with open(probe, "w", encoding="utf-8") as f:
        f.write(text.replace("</body>", MEASURE + "</body>"))
    dom = dump_dom(browser, probe, width)
    start = dom.index('<pre id="measured">') + len('<pre id="measured">')
    return json.loads(html.unescape(dom[start:dom.index("</pre>", start)]))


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

    def test_the_roll_fits_the_window_and_the_paper_width_setting(self):
        self.start_simulator()
        host = self.host()
        # The narrow layout (the setting's default, 60): the register centres
        # with spaces within its 44 small characters.
        host.ok(self, "printer", "print", "НАЧАЛО", "--center")
        # The wide layout: 64 small characters, centred by the printer.
        host.ok(self, "printer-setting", "set", "width", "80")
        host.ok(self, "printer", "print", "Ш" * 64)
        host.ok(self, "printer", "print", "ЦЕНТР", "--center")
        host.ok(self, "printer", "print", "БОЛЬШОЙ", "--center", "--font", "2")

        page = self.path("paper.html")
        # A window of 600 px, and one as wide as the paper (80 mm at 96 dpi).
        for width in (600, 302):
            with self.subTest(width=width):
                m = measured(self.BROWSER, page, width)
                ch = m["ch"]
                half = 0.5  # a pixel's rounding
                self.assertLessEqual(m["scrollWidth"], m["viewport"], m)
                lines = {line["text"].strip(): line for line in m["lines"]}
                for text, line in lines.items():
                    if line["ink"]:
                        self.assertGreaterEqual(line["ink"][0], m["left"] - half, text)
                        self.assertLessEqual(line["ink"][1], m["right"] + half, text)
                # The roll is as wide as the wide layout: 64 small characters.
                self.assertAlmostEqual((m["right"] - m["left"]) / ch, 64, delta=0.3)
                wide = lines["Ш" * 64]
                self.assertFalse(wide["narrow"])
                self.assertAlmostEqual((wide["ink"][1] - wide["ink"][0]) / ch, 64, delta=0.3)
                for text in ("ЦЕНТР", "БОЛЬШОЙ"):
                    line = lines[text]
                    self.assertTrue(line["centre"])
                    ink = (line["ink"][0] + line["ink"][1]) / 2
                    self.assertAlmostEqual(ink, (m["left"] + m["right"]) / 2, delta=ch / 2)
                # A narrow line is 34 large characters wide, centred in its 44
                # small ones by spaces.
                narrow = lines["НАЧАЛО"]
                self.assertTrue(narrow["narrow"])
                self.assertAlmostEqual((narrow["box"][1] - narrow["box"][0]) / ch, 45.33,
                                       delta=0.3)
                ink = (narrow["ink"][0] + narrow["ink"][1]) / 2
                self.assertAlmostEqual((ink - narrow["box"][0]) / ch, 22, delta=1)


if __name__ == "__main__":
    browser = find_browser()
    if browser is None:
        print("skipped: no chromium on PATH (scripts/setup installs it)")
        sys.exit(SKIPPED)
    PaperPageTest.BROWSER = browser
    sys.exit(run_tests(__doc__))
