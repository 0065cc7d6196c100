#!/usr/bin/env python3
"""End-to-end tests of fiscal-bridge killed with SIGKILL in the middle of
receipts: every request retried with its key after a restart makes its
receipt exactly once. First at each point where a kill can fall, caught by a
relay on the line that kills the bridge there; then at random moments of 100
receipt requests, checked against the archive (fiscal-archive dump).

Usage: bridge_kills_test.py PATH-TO-fiscal-sim PATH-TO-fiscal-host
(fiscal-bridge and fiscal-archive in FISCAL_BRIDGE and FISCAL_ARCHIVE;
BRIDGE_KILL_SEED repeats a random run)
"""

import os
import random
import signal
import sys
import threading
import time

from bridgelib import ADD_ELEMENT, CLOSE_RECEIPT, OPEN_RECEIPT, BridgeTestCase, receipt
from simlib import command_of, run_tests


def post_in_background(client, body, key, path="/receipts"):
    """Posts from a thread of its own; the result is a Reply or the
    exception a cut-off connection raised."""
    result = {}

    def run():
        try:
            result["reply"] = client.post(path, body, key=key, timeout=30)
        except Exception as e:  # noqa: BLE001 - a dying bridge cuts the connection
            result["error"] = e

    t = threading.Thread(target=run)
    t.start()
    return t, result


class KillPoint:
    """Kills the bridge at one point of a receipt, seen on the relay."""

    def __init__(self, point):
        self.point = point
        self.bridge = None
        self.items = 0
        self.close_sent = False
        self.fired = False

    def kill(self):
        self.fired = True
        self.bridge.proc.send_signal(signal.SIGKILL)

    def on_request(self, piece):
        if self.fired or self.bridge is None:
            return True
        command = command_of(piece)
        if self.point == "before the open reached the register" and command == OPEN_RECEIPT:
            self.kill()
            return False
        if command == ADD_ELEMENT:
            self.items += 1
            if self.point == "with the receipt half-built" and self.items == 3:
                self.kill()
                return False
        if command == CLOSE_RECEIPT:
            self.close_sent = True
        return True

    def on_answer(self, piece):
        if self.fired or self.bridge is None or not self.close_sent:
            return True
        if self.point == "after the close was sent, before its answer":
            self.kill()
            return False
        if self.point == "after the answer, before the outcome was recorded":
            self.kill()
        return True


POINTS = [
    "before the open reached the register",
    "with the receipt half-built",
    "after the close was sent, before its answer",
    "after the answer, before the outcome was recorded",
]


class KillTest(BridgeTestCase):
    def test_a_kill_at_each_point_settles_to_one_receipt(self):
        self.start_register()
        for n, point in enumerate(POINTS):
            with self.subTest(point=point):
                hooks = KillPoint(point)
                relay = self.relay(on_request=hooks.on_request, on_answer=hooks.on_answer)
                name, key = "ТОЧКА %d" % n, "point-%d" % n
                body = {"items": [{"name": name, "price": "1.00", "tax": 1}] * 4}
                hooks.bridge = self.bridge(relay.path)
                t, result = post_in_background(self.client(hooks.bridge), body, key)
                t.join(60)
                self.assertTrue(hooks.fired, result)
                self.assertIn("error", result)
                hooks.bridge.kill()

                again = self.bridge(relay.path)
                retry = self.client(again).post("/receipts", body, key=key)
                self.assertEqual(retry.status, 201, retry)
                self.assertEqual(self.receipts_by_name()[name], [retry.json["docNumber"]])
                stored = {d["docNumber"]: d for d in self.archive()}[retry.json["docNumber"]]
                # The close's own answer, fetched again with 0x05 where it was lost.
                self.assertEqual(retry.json["fiscalSign"], stored["fiscalSign"])
                self.assertEqual(retry.json["total"], "4.00")
                status = self.device(self.client(again))
                self.assertEqual(status["openDocType"], 0)
                again.kill()
                relay.close()
        # The half-built receipt was cancelled on the register, not left open.
        self.assertEqual(self.paper_lines().count("ДОКУМЕНТ ОТМЕНЕН"), 1)

    def test_random_kills_over_100_receipts_on_each_of_two_registers(self):
        seed = int(os.environ.get("BRIDGE_KILL_SEED", time.time_ns() % 1000000))
        rng = random.Random(seed)
        dirs = self.start_shop(["a", "b"])
        bridge = self.shop_bridge(dirs)
        answers = {name: {} for name in dirs}
        kills = restarts = 0

        def request(register, i):
            key, name = "kill-%s-%03d" % (register, i), "%s%03d" % (register.upper(), i)
            body = receipt(name, price="1.%02d" % (i % 100), quantity="1", cash="5")
            return "/registers/%s/receipts" % register, body, key, name

        for i in range(100):
            # Both registers at once, each through its own queue.
            requests = [request(register, i) for register in dirs]
            running = [post_in_background(self.client(bridge), body, key, path)
                       for path, body, key, _ in requests]
            killed = False
            if rng.random() < 0.4:
                # A receipt takes about four exchanges of 30 ms or more.
                time.sleep(rng.uniform(0, 0.25))
                if bridge.proc.poll() is None:
                    bridge.proc.send_signal(signal.SIGKILL)
                    kills += 1
                    killed = True
            for t, _ in running:
                t.join(60)
            if killed:
                # Whether the kill came before the answers or after them, the
                # bridge is restarted and the requests retried with their keys.
                bridge.kill()
                bridge = self.shop_bridge(dirs)
                restarts += 1
            for (path, body, key, name), (_, result) in zip(requests, running):
                reply = None if killed else result.get("reply")
                while reply is None or reply.status != 201:
                    reply = self.client(bridge).post(path, body, key=key)
                    self.assertIn(reply.status, (201, 503), reply)
                answers[path.split("/")[2]][name] = reply.json["docNumber"]

        duplicates = lost = 0
        for register, directory in dirs.items():
            stored = self.receipts_by_name(directory)
            duplicates += sum(len(numbers) - 1 for numbers in stored.values())
            lost += len(set(answers[register]) - set(stored))
            self.assertEqual(stored, {name: [n] for name, n in answers[register].items()},
                             "register %s, seed %d" % (register, seed))
            status = self.client(bridge).get("/registers/%s/status" % register)
            self.assertEqual(status.json["openDocType"], 0)
        print("bridge kills (seed %d): two registers, requests 200, kills %d, restarts %d, "
              "duplicates %d, lost %d" % (seed, kills, restarts, duplicates, lost),
              file=sys.stderr)

if __name__ == "__main__":
    sys.exit(run_tests(__doc__))
