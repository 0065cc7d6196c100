#!/usr/bin/env python3
"""End-to-end test of a card pulled while the simulated register runs: the
documents that would go to it are refused with the archive's error code,
and after the card is put back and the register restarted, no document
number is issued twice.

Usage: card_test.py PATH-TO-fiscal-sim PATH-TO-fiscal-host PATH-TO-fiscal-archive
"""

import json
import os
import shutil
import sys

from simlib import SimTestCase, run_tests

ARCHIVE_ERROR = 5  # a read or write of the archive failed
ITEM = ["item", "--name", "ХЛЕБ", "--price", "12.50", "--tax", "1"]


def moved_away(card):
    aside = card + ".out"
    os.rename(card, aside)
    return aside


def removed(card):
    # What is put back is a copy of the card as it was when pulled.
    aside = card + ".copy"
    shutil.copytree(card, aside)
    shutil.rmtree(card)
    return aside


class PulledCardTest(SimTestCase):
    def sell(self, host):
        host.ok(self, "receipt", "open", "--type", "sale")
        host.ok(self, *ITEM)
        return host.ok(self, "receipt", "close", "--cash", "20.00")[-1]["fields"]["docNumber"]

    def refused(self, host, close, *args):
        """The document close (command close) that args send is refused."""
        run = host.run(*args)
        codes = {a["command"]: a["code"] for a in run.answers}
        self.assertEqual((run.returncode, codes.get(close)), (1, ARCHIVE_ERROR), run)

    def printed_numbers(self):
        """The document numbers on the paper (each document's "ФД N" line)."""
        return [int(line.split()[1]) for line in self.paper_lines() if line.startswith("ФД ")]

    def test_a_card_pulled_in_a_receipt_then_put_back(self):
        for pull in (moved_away, removed):
            with self.subTest(pull=pull.__name__):
                self.dir = os.path.join(self.tmp, pull.__name__)
                self.check_pulled_and_put_back(pull)

    def check_pulled_and_put_back(self, pull):
        card = self.path("card")
        sim = self.start_simulator()
        host = self.host()
        issued = [a["fields"]["docNumber"] for a in self.prepare_register(host)]
        issued.append(self.sell(host))

        host.ok(self, "receipt", "open", "--type", "sale")
        host.ok(self, *ITEM)
        aside = pull(card)
        archive = os.path.join(aside, "V0XD24TX")
        size = os.path.getsize(archive)
        self.refused(host, 22, "receipt", "close", "--cash", "20.00")
        # The receipt stays open; closed again, it is refused again.
        self.refused(host, 22, "receipt", "close", "--cash", "20.00")
        host.ok(self, "cancel")
        self.refused(host, 20, "shift", "close")
        # Nothing reached the card once it was out.
        self.assertEqual(os.path.getsize(archive), size)
        self.assertFalse(os.path.exists(card))
        sim.terminate()

        os.rename(aside, card)
        self.start_simulator()
        issued.append(self.sell(host))
        issued.append(host.ok(self, "shift", "close")[-1]["fields"]["docNumber"])
        self.assertEqual(issued, [1, 2, 3, 4, 5])
        self.assertEqual(self.printed_numbers(), issued)

        status, out = self.archive_tool("verify", self.dir)
        self.assertEqual(status, 0, out)
        status, out = self.archive_tool("dump", self.dir)
        self.assertEqual(status, 0, out)
        self.assertEqual([json.loads(line)["docNumber"] for line in out.splitlines()], issued)


if __name__ == "__main__":
    sys.exit(run_tests(__doc__))
