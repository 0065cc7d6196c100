#!/usr/bin/env python3
"""End-to-end tests of fiscal-bridge under clients posting at once: eight
POS clients posting receipts together to two registers behind one bridge
all get theirs, each stored once in its register's archive; two clients
retrying one key together get one receipt between them.

Usage: bridge_concurrency_test.py PATH-TO-fiscal-sim PATH-TO-fiscal-host
(fiscal-bridge and fiscal-archive in FISCAL_BRIDGE and FISCAL_ARCHIVE)
"""

import sys
import threading

from bridgelib import BridgeTestCase, receipt
from simlib import run_tests

CLIENTS = 8
RECEIPTS_EACH = 3


class ConcurrencyTest(BridgeTestCase):
    def run_together(self, jobs):
        """Runs the callables at once, each in its thread; their results."""
        results = [None] * len(jobs)
        start = threading.Barrier(len(jobs))

        def run(i):
            start.wait()
            results[i] = jobs[i]()

        threads = [threading.Thread(target=run, args=(i,)) for i in range(len(jobs))]
        for t in threads:
            t.start()
        for t in threads:
            t.join(120)
        return results

    def test_eight_clients_posting_receipts_at_once_to_two_registers(self):
        dirs = self.start_shop(["a", "b"])
        c = self.client(self.shop_bridge(dirs))
        registers = sorted(dirs)

        def client(n):
            register = registers[n % 2]
            path = "/registers/%s/receipts" % register

            def job():
                # The same keys on both registers: each keeps its own.
                return [c.post(path, receipt("К%d-%d" % (n, i)), key="c%d-%d" % (n // 2, i))
                        for i in range(RECEIPTS_EACH)]
            return job

        results = self.run_together([client(n) for n in range(CLIENTS)])
        answers = {register: {} for register in registers}
        for n, replies in enumerate(results):
            for i, r in enumerate(replies):
                self.assertEqual(r.status, 201, r)
                answers[registers[n % 2]]["К%d-%d" % (n, i)] = [r.json["docNumber"]]
        for register in registers:
            mine = answers[register]
            self.assertEqual(len({n[0] for n in mine.values()}), CLIENTS // 2 * RECEIPTS_EACH)
            self.assertEqual(self.receipts_by_name(dirs[register]), mine)
            counters = c.get("/registers/%s/counters/shift" % register).json
            self.assertEqual(counters["receipts"], CLIENTS // 2 * RECEIPTS_EACH)

    def test_one_key_posted_twice_at_once_makes_one_receipt(self):
        self.start_register()
        c = self.client(self.bridge())
        body = receipt("ОДИН")
        first, second = self.run_together([lambda: c.post("/receipts", body, key="same")] * 2)
        self.assertEqual((first.status, second.status), (201, 201))
        self.assertEqual(first.json, second.json)
        replayed = [r.headers.get("Idempotent-Replayed") for r in (first, second)]
        self.assertEqual(sorted(replayed, key=str), [None, "true"])
        self.assertEqual(self.receipts_by_name(), {"ОДИН": [first.json["docNumber"]]})


if __name__ == "__main__":
    sys.exit(run_tests(__doc__))
