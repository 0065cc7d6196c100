#!/usr/bin/env python3
"""End-to-end test of a lost frame between fiscal-host and the simulated
register: a test port (a relay on a pseudo-terminal pair of its own) sits in
front of DIR/host and swallows exactly one frame. A lost answer is fetched
again with 0x05 and no document is made twice; a lost request is not sent
again, and the register's state tells what happened.

Usage: lost_frame_test.py PATH-TO-fiscal-sim PATH-TO-fiscal-host
"""

import struct
import sys

from simlib import FrameLoser, FrameRelay, SimTestCase, run_tests

CLOSE_RECEIPT = 22


class TestPort(FrameRelay):
    """The POS opens `path`; everything passes to and from the register's
    host line unchanged, except one frame: the first request with the given
    command (lose="request"), or the answer that follows it (lose="answer")."""

    def __init__(self, host_path, command, lose):
        loser = FrameLoser(command, lose)
        self.lost = loser.lost
        super().__init__(host_path, loser.on_request, loser.on_answer)


class LostFrameTest(SimTestCase):
    def setUp(self):
        super().setUp()
        self.sim = self.start_simulator()
        self.register = self.host()
        self.prepare_register(self.register)
        for step in (["receipt", "open", "--type", "sale"],
                     ["item", "--name", "ХЛЕБ", "--price", "12.50", "--qty", "2", "--tax", "1"]):
            self.register.ok(self, *step)

    def port(self, lose):
        port = TestPort(self.sim.host_path, CLOSE_RECEIPT, lose)
        self.addCleanup(port.close)
        return port

    def state(self):
        """Last document number, open document type, receipts in the shift."""
        f = self.register.ok(self, "status", "extended")[0]["fields"]
        return f["lastDocNumber"], f["openDocType"], f["receiptsInShift"]

    def receipts_on_paper(self):
        return sum(1 for line in self.paper_lines() if line.startswith("ФИСКАЛЬНЫЙ КАССОВЫЙ ЧЕК"))

    def test_a_lost_answer_is_asked_for_again(self):
        self.assertEqual(self.state(), (2, 3, 0))
        port = self.port("answer")
        run = self.host(port.path).run(
            "receipt", "close", "--cash", "50.00", options=["--timeout", "1000", "--trace"])
        self.assertEqual(run.returncode, 0, run)
        self.assertEqual(len(port.lost), 1)
        # The answer that came after 0x05 is the one that was lost.
        lost_code, lost_id, lost_doc = struct.unpack_from("<BII", port.lost[0], 3)
        close = run.last()
        self.assertEqual((lost_code, lost_id, lost_doc), (0, close["id"], 3))
        self.assertEqual(close["fields"]["change"], "25.00")
        self.assertEqual(run.stderr.count(">> 05 "), 1, run.stderr)
        # The close went once; the tool then read the printer (192).
        self.assertEqual(run.stderr.count("(22 close receipt)"), 1, run.stderr)
        self.assertEqual(run.stderr.count(">> 04 "), 2, run.stderr)
        self.assertIn("(192 printer status)", run.stderr)

        # One receipt, stored and printed once.
        port.close()
        self.assertEqual(self.state(), (3, 0, 1))
        shift = self.register.ok(self, "counters", "shift")[0]["fields"]
        self.assertEqual(shift["receipts"], 1)
        self.assertEqual(self.receipts_on_paper(), 1)

    def test_a_lost_request_is_not_sent_again(self):
        port = self.port("request")
        run = self.host(port.path).run(
            "receipt", "close", "--cash", "50.00",
            options=["--timeout", "300", "--retries", "2", "--trace"])
        # The resent answers belong to the item before: not taken.
        self.assertEqual(run.returncode, 3, run)
        self.assertEqual([(a["error"], a["command"], a["exitStatus"]) for a in run.answers],
                         [("NO_ANSWER", CLOSE_RECEIPT, 3)])
        self.assertIn("check the register's state", run.answers[0]["text"])
        self.assertIn("check the register's state", run.stderr)
        self.assertEqual(run.stderr.count(">> 04 "), 1, run.stderr)
        self.assertEqual(len(port.lost), 1)

        # Nothing was stored; the receipt is still open and can be closed.
        port.close()
        self.assertEqual(self.state(), (2, 3, 0))
        close = self.register.ok(self, "receipt", "close", "--cash", "50.00")[0]["fields"]
        self.assertEqual((close["docNumber"], close["change"]), (3, "25.00"))
        self.assertEqual(self.state(), (3, 0, 1))
        self.assertEqual(self.receipts_on_paper(), 1)


if __name__ == "__main__":
    sys.exit(run_tests(__doc__))
