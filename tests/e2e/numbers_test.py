#!/usr/bin/env python3
"""End-to-end tests that the simulated register never gives a document
number twice: with an older copy of its card put back, with its archive file
cut short, and with its card pulled right after any write of a receipt's
store (the receipt answered with an error is then not in the archive).

Usage: numbers_test.py PATH-TO-fiscal-sim PATH-TO-fiscal-host PATH-TO-fiscal-archive
"""

import json
import os
import shutil
import sys

from simlib import SimTestCase, read_file, run_tests

ITEM = ["item", "--name", "ХЛЕБ", "--price", "12.50", "--tax", "1"]
ARCHIVE = "card/V0XD24TX"
HEAD_AREA = 16777220  # bytes of an archive without documents
PULL = "FISCAL_SIM_PULL_CARD_AFTER_WRITE"


def write_file(path, data):
    with open(path, "wb") as f:
        f.write(data)


class NumbersTest(SimTestCase):
    def sell(self, host):
        host.ok(self, "receipt", "open", "--type", "sale")
        host.ok(self, *ITEM)
        return host.ok(self, "receipt", "close", "--cash", "20.00")[-1]["fields"]["docNumber"]

    def refused(self, host):
        """Nothing can be stored: no document is opened, none numbered."""
        for args in (("receipt", "open", "--type", "sale"), ("shift", "open"), ("shift", "close")):
            run = host.run(*args)
            self.assertNotEqual(run.returncode, 0, run)

    def stored_numbers(self):
        """The document numbers in the archive, after fiscal-archive verify
        found it whole."""
        status, out = self.archive_tool("verify", self.dir)
        self.assertEqual(status, 0, out)
        status, out = self.archive_tool("dump", self.dir)
        self.assertEqual(status, 0, out)
        return [json.loads(line)["docNumber"] for line in out.splitlines()]

    def output(self, sim):
        return b"".join(sim.lines).decode("utf-8", "replace")

    def test_a_copy_of_the_card_taken_before_two_receipts_is_not_used(self):
        sim = self.start_simulator()
        host = self.host()
        issued = [a["fields"]["docNumber"] for a in self.prepare_register(host)]
        copy = read_file(self.path(ARCHIVE))
        issued += [self.sell(host), self.sell(host)]
        sim.terminate()
        current = read_file(self.path(ARCHIVE))

        write_file(self.path(ARCHIVE), copy)
        sim = self.start_simulator()
        self.refused(host)
        sim.terminate()
        self.assertIn("before the register's last stored document %d" % issued[-1],
                      self.output(sim))
        # The old slots and everything else of the copy are as they were.
        self.assertTrue(read_file(self.path(ARCHIVE)) == copy)

        write_file(self.path(ARCHIVE), current)
        self.start_simulator()
        issued.append(self.sell(host))
        self.assertEqual(issued, [1, 2, 3, 4, 5])
        self.assertEqual(self.stored_numbers(), issued)

    def test_an_archive_cut_to_16777219_bytes_is_left_as_it_is(self):
        sim = self.start_simulator()
        host = self.host()
        issued = [a["fields"]["docNumber"] for a in self.prepare_register(host)]
        issued.append(self.sell(host))
        sim.terminate()
        whole = read_file(self.path(ARCHIVE))
        cut = whole[:HEAD_AREA - 1]

        write_file(self.path(ARCHIVE), cut)
        sim = self.start_simulator()
        self.refused(host)
        sim.terminate()
        self.assertIn("16777219 bytes long", self.output(sim))
        self.assertTrue(read_file(self.path(ARCHIVE)) == cut)

        write_file(self.path(ARCHIVE), whole)
        self.start_simulator()
        issued.append(self.sell(host))
        self.assertEqual(issued, [1, 2, 3, 4])
        self.assertEqual(self.stored_numbers(), issued)

    def test_a_card_pulled_right_after_any_write_of_a_receipt(self):
        sim = self.start_simulator()
        host = self.host()
        self.prepare_register(host)
        sim.terminate()
        prepared = os.path.join(self.tmp, "prepared")
        shutil.copytree(self.dir, prepared, symlinks=True)
        # The n-th card write since the start is the n-th of the close: the
        # start and the receipt's open and item write nothing to the card.
        for n in range(1, 10):
            with self.subTest(write=n):
                self.dir = os.path.join(self.tmp, "pull-%d" % n)
                shutil.copytree(prepared, self.dir, symlinks=True)
                sim = self.start_simulator(env={PULL: str(n)})
                host = self.host()
                host.ok(self, "receipt", "open", "--type", "sale")
                host.ok(self, *ITEM)
                run = host.run("receipt", "close", "--cash", "20.00")
                answered = {a["command"]: a["code"] for a in run.answers}.get(22)
                sim.terminate()
                pulled = os.path.exists(self.path("card.pulled"))
                if pulled:
                    os.rename(self.path("card.pulled"), self.path("card"))
                self.start_simulator()
                kept = [3] if answered == 0 else []
                self.assertEqual(self.sell(host), 4 if kept else 3)
                self.assertEqual(self.stored_numbers(), [1, 2] + kept + [3 + len(kept)])
                if not pulled:
                    break
        self.assertEqual(answered, 0)
        self.assertGreaterEqual(n, 5)


if __name__ == "__main__":
    sys.exit(run_tests(__doc__))
