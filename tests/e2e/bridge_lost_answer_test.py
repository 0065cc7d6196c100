#!/usr/bin/env python3
"""End-to-end tests of fiscal-bridge with frames lost on the line to the
simulated register (a relay in between, as in the lost-frame test): a lost
close answer is fetched again with 0x05 and the receipt made once; a lost
close request leaves the request unfinished (503), and its retry cancels the
open receipt and makes it once; a register that restarted after its answer
was lost is settled by its last document number.

Usage: bridge_lost_answer_test.py PATH-TO-fiscal-sim PATH-TO-fiscal-host
(fiscal-bridge and fiscal-archive in FISCAL_BRIDGE and FISCAL_ARCHIVE)
"""

import sys

from bridgelib import CLOSE_RECEIPT, BridgeTestCase, receipt
from simlib import FrameLoser, run_tests


class LostAnswerTest(BridgeTestCase):
    def setUp(self):
        super().setUp()
        self.start_register()

    def through(self, loser):
        relay = self.relay(on_request=loser.on_request, on_answer=loser.on_answer)
        self.relayed = self.bridge(relay.path)
        return self.client(self.relayed)

    def test_a_lost_close_answer_is_asked_for_again(self):
        loser = FrameLoser(CLOSE_RECEIPT, "answer")
        c = self.through(loser)
        r = c.post("/receipts", receipt("ХЛЕБ", cash="50"), key="lost-answer")
        self.assertEqual(r.status, 201, r)
        self.assertEqual(len(loser.lost), 1)
        self.assertEqual(r.json["change"], "25.00")
        self.assertEqual(self.receipts_by_name(), {"ХЛЕБ": [r.json["docNumber"]]})

    def test_a_lost_close_request_is_settled_by_the_retry(self):
        loser = FrameLoser(CLOSE_RECEIPT, "request")
        c = self.through(loser)
        body = receipt("ХЛЕБ", cash="50")
        r = c.post("/receipts", body, key="lost-request")
        self.assertEqual((r.status, r.json["name"]), (503, "REGISTER_NOT_ANSWERING"), r)
        self.assertIn("retry it with the same key", r.json["message"])
        self.assertEqual(self.receipts_by_name(), {})
        again = c.post("/receipts", body, key="lost-request")
        self.assertEqual(again.status, 201, again)
        self.assertEqual(self.receipts_by_name(), {"ХЛЕБ": [again.json["docNumber"]]})
        self.assertEqual(self.paper_lines().count("ДОКУМЕНТ ОТМЕНЕН"), 1)

    def test_a_register_restarted_after_the_lost_answer(self):
        # Every answer after the close is lost, 0x05's too: the bridge gives up.
        loser = FrameLoser(CLOSE_RECEIPT, "answer", count=100)
        c = self.through(loser)
        body = receipt("ХЛЕБ", cash="50")
        r = c.post("/receipts", body, key="restarted")
        self.assertEqual(r.status, 503, r)
        self.relayed.kill()
        self.sim.close()
        self.sim = self.start_simulator()
        bridge = self.bridge()
        again = self.client(bridge).post("/receipts", body, key="restarted")
        self.assertEqual(again.status, 201, again)
        self.assertTrue(again.json["recovered"])
        self.assertIsNone(again.json["fiscalSign"])
        self.assertEqual(self.receipts_by_name(), {"ХЛЕБ": [again.json["docNumber"]]})


if __name__ == "__main__":
    sys.exit(run_tests(__doc__))
