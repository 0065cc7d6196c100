#!/usr/bin/env python3
"""End-to-end test of a lost frame between fiscal-host and the simulated
register: a test port (a relay on a pseudo-terminal pair of its own) sits in
front of DIR/host and swallows exactly one frame. A lost answer is fetched
again with 0x05 and no document is made twice; a lost request is not sent
again, and the register's state tells what happened.

Usage: lost_frame_test.py PATH-TO-fiscal-sim PATH-TO-fiscal-host
"""

import os
import select
import struct
import sys
import threading
import tty

from simlib import TIMEOUT, SimTestCase, run_tests, send_all

CLOSE_RECEIPT = 22


class FrameSplitter:
    """Cuts a byte stream into frames (04, LEN, body, CRC) and single bytes
    outside frames."""

    def __init__(self):
        self.buf = b""

    def feed(self, data):
        self.buf += data
        pieces = []
        while self.buf:
            if self.buf[0] != 0x04:
                pieces.append(self.buf[:1])
                self.buf = self.buf[1:]
                continue
            if len(self.buf) < 3:
                break
            end = 3 + struct.unpack_from("<H", self.buf, 1)[0] + 2
            if len(self.buf) < end:
                break
            pieces.append(self.buf[:end])
            self.buf = self.buf[end:]
        return pieces


def is_frame(piece):
    return len(piece) >= 5 and piece[0] == 0x04


class TestPort:
    """The POS opens `path`; everything passes to and from the register's
    host line unchanged, except one frame: the first request with the given
    command (lose="request"), or the answer that follows it (lose="answer")."""

    def __init__(self, host_path, command, lose):
        self.command = command
        self.lose = lose
        self.lost = []
        self.master, self.slave = os.openpty()
        # Held open, so the POS may open and close its side freely.
        tty.setraw(self.slave)
        self.path = os.ttyname(self.slave)
        self.register = os.open(host_path, os.O_RDWR | os.O_NOCTTY)
        self.stop_read, self.stop_write = os.pipe()
        self.armed = False
        self.thread = threading.Thread(target=self.relay, daemon=True)
        self.thread.start()

    def close(self):
        """Ends the relay; the port's end of the host line is closed too, so
        that later requests on the line are answered to their own sender."""
        if self.thread is None:
            return
        os.write(self.stop_write, b"x")
        self.thread.join(TIMEOUT)
        self.thread = None
        for fd in (self.master, self.slave, self.register, self.stop_read, self.stop_write):
            os.close(fd)

    def to_register(self, piece):
        if is_frame(piece) and not self.lost and piece[3] == self.command:
            if self.lose == "request":
                self.lost.append(piece)
                return
            self.armed = True
        send_all(self.register, piece)

    def to_pos(self, piece):
        if self.armed and is_frame(piece):
            self.armed = False
            self.lost.append(piece)
            return
        send_all(self.master, piece)

    def relay(self):
        requests, answers = FrameSplitter(), FrameSplitter()
        while True:
            ready, _, _ = select.select([self.master, self.register, self.stop_read], [], [])
            if self.stop_read in ready:
                return
            if self.master in ready:
                for piece in requests.feed(os.read(self.master, 4096)):
                    self.to_register(piece)
            if self.register in ready:
                for piece in answers.feed(os.read(self.register, 4096)):
                    self.to_pos(piece)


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
        self.assertEqual(run.stderr.count(">> 04 "), 1, run.stderr)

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
