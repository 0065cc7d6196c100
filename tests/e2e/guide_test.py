#!/usr/bin/env python3
"""The answer codes that the simulator's guide (docs/simulator.md) promises,
each checked against the simulator the way the guide makes the fault.

Usage: guide_test.py PATH-TO-fiscal-sim PATH-TO-fiscal-host
"""

import os
import sys

from simlib import SimTestCase, run_tests

RECEIPT_OPEN = ("receipt", "open", "--type", "sale")
ITEM = ("item", "--name", "ХЛЕБ", "--price", "12.50", "--tax", "1")
RECEIPT_CLOSE = ("receipt", "close", "--cash", "20.00")
DOCUMENT_BYTES = 32768  # what the register counts for each further document


class GuideCodesTest(SimTestCase):
    def write(self, name, text):
        with open(self.path(name), "w") as f:
            f.write(text + "\n")

    def code(self, host, command, *args):
        """The code of the answer to command among those args bring."""
        run = host.run(*args)
        codes = {a["command"]: a["code"] for a in run.answers}
        self.assertIn(command, codes, run)
        return codes[command]

    def expect(self, host, cases):
        """Each case: what the guide says, the command's code, the
        fiscal-host command line, the code the guide promises."""
        for said, command, args, code in cases:
            with self.subTest(said):
                self.assertEqual(self.code(host, command, *args), code)

    def test_the_codes_of_the_guide(self):
        self.start_simulator()
        host = self.host()
        self.expect(host, [("a fresh register: status commands answer 13", 16, ("status",), 13)])
        self.prepare_register(host)

        # The document checks use the printer state the register saw last:
        # a status request brings it up to date.
        self.write("printer.state", "paper-out")
        self.expect(host, [
            ("paper-out: the status request answers 54", 192, ("printer", "status"), 54),
            ("paper-out: documents are refused with 54", 21, RECEIPT_OPEN, 54),
        ])
        self.write("printer.state", "silent")
        self.expect(host, [
            ("silent: 53 after the register's retries", 192, ("printer", "status"), 53),
            ("silent: documents are refused with 53", 21, RECEIPT_OPEN, 53),
        ])
        self.write("printer.state", "ready")
        self.expect(host, [("ready again", 192, ("printer", "status"), 0)])

        self.write("clock", "86401")
        self.expect(host, [("a day and a second later: 51", 21, RECEIPT_OPEN, 51)])
        self.write("clock", "-3600")
        self.expect(host, [("an hour back, before the last document: 23", 21, RECEIPT_OPEN, 23)])
        os.remove(self.path("clock"))

        # Room for seven further documents, read after the next one stored.
        used = sum(os.path.getsize(os.path.join(root, name))
                   for root, _, names in os.walk(self.path("card")) for name in names)
        self.write("card.size", str(used + 9 * DOCUMENT_BYTES))
        host.ok(self, "cash-in", "1.00")
        self.expect(host, [
            ("fewer than 10 fit: a new document is refused with 6", 21, RECEIPT_OPEN, 6),
            ("a withdrawal needs only 5", 165, ("cash-out", "0.50"), 0),
        ])
        os.remove(self.path("card.size"))
        host.ok(self, "cash-out", "0.10")  # stored: the room is read again

        host.ok(self, *RECEIPT_OPEN)
        host.ok(self, *ITEM)
        os.rename(self.path("card"), self.path("card.out"))
        self.expect(host, [("a card pulled: refused at its close with 5", 22, RECEIPT_CLOSE, 5)])
        host.ok(self, "cancel")
        self.expect(host, [("the register does not watch for removal", 21, RECEIPT_OPEN, 0)])
        host.ok(self, "cancel")

    def test_the_codes_without_a_card(self):
        self.start_simulator().terminate()
        os.rename(self.path("card"), self.path("card.out"))
        self.start_simulator()
        host = self.host()
        host.ok(self, "set-serial", "0123456789")
        self.assertNotIn("cardPresent", host.ok(self, "status", "extended")[0]["fields"]["flagsSet"])
        self.expect(host, [
            ("a receipt: no shift open, 27", 21, RECEIPT_OPEN, 27),
            ("a cash document: 27", 162, ("cash-in", "1.00"), 27),
            ("a shift close: 27", 19, ("shift", "close"), 27),
            ("a shift open: no room, 6", 17, ("shift", "open"), 6),
            ("an archive close: the card's own 15", 24, ("archive", "close"), 15),
        ])

    def test_the_link_alone(self):
        self.start_simulator("-s")
        host = self.host()
        self.expect(host, [("-s: every other command at once with 10", 21, RECEIPT_OPEN, 10)])


if __name__ == "__main__":
    sys.exit(run_tests(__doc__))
