#!/usr/bin/env python3
"""Receipts per second through fiscal-bridge beside the same receipts sent
straight over the simulated register's host line, in one run, in alternating
blocks so that both meet the same register. A receipt is the open (21), two
items (7) and the close (22) either way; the bridge adds its HTTP exchange,
the JSON, and its two committed writes to the state file (pending before the
line, synced; done after, synced with the next request's); through the
bridge both on a new connection for each receipt and on one kept alive.
It ends with the state file's size per request.

The bridge's own cost per receipt is its time per receipt less the line's;
the register's deliberate delays (10 ms before each answer, the core's 20 ms
check) are in both and make the floor.

Usage: bridge_bench.py FISCAL-SIM FISCAL-HOST FISCAL-BRIDGE [--receipts N]
"""

import argparse
import http.client
import json
import os
import statistics
import struct
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from benchlib import header, item_element, prepared_register  # noqa: E402
import bridgelib  # noqa: E402
from bridgelib import BridgeProcess  # noqa: E402
from simlib import ADMIN_PASSWORD, Pos  # noqa: E402

BLOCK = 5
ITEMS = [("ХЛЕБ", 1250, 2), ("МОЛОКО", 8000, 1)]


class Line:
    """The receipts straight over the line, as a POS speaking frames does."""

    def __init__(self, path):
        self.pos = Pos(path)
        self.tid = 0x2000

    def call(self, command, payload):
        self.tid += 1
        code, answer_id, data = self.pos.call(command, self.tid, payload)
        if (code, answer_id) != (0, self.tid):
            raise SystemExit("command %d answered %d" % (command, code))
        return data

    def receipt(self, i):
        self.call(21, header() + bytes([0]))
        for name, price, quantity in ITEMS:
            self.call(7, item_element(name, price, quantity))
        self.call(22, struct.pack("<qq", 20000, 0))


class Bridge:
    """The receipts through the bridge: a new connection for each, or one
    connection kept alive for all, as browsers and Node's fetch keep theirs."""

    def __init__(self, port, reuse):
        self.port = port
        self.reuse = reuse
        self.conn = None

    def receipt(self, i):
        body = {"items": [{"name": n, "price": "%d.%02d" % divmod(p, 100), "quantity": str(q),
                           "tax": 1} for n, p, q in ITEMS], "payments": {"cash": "200.00"}}
        if self.conn is None:
            self.conn = http.client.HTTPConnection("127.0.0.1", self.port, timeout=60)
        self.conn.request("POST", "/receipts", json.dumps(body),
                          {"Idempotency-Key": "bench-%d-%d" % (self.reuse, i),
                           "Content-Type": "application/json"})
        r = self.conn.getresponse()
        r.read()
        if not self.reuse:
            self.conn.close()
            self.conn = None
        if r.status != 201:
            raise SystemExit("the bridge answered %d" % r.status)


def timed_block(way, first, count, times):
    for i in range(first, first + count):
        start = time.perf_counter()
        way.receipt(i)
        times.append((time.perf_counter() - start) * 1000)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("sim")
    parser.add_argument("host")
    parser.add_argument("bridge")
    parser.add_argument("--receipts", type=int, default=60)
    args = parser.parse_args()

    times = {"line": [], "fresh": [], "reused": []}
    with prepared_register(args.sim, args.host, "bridge-bench-") as (tmp, directory, sim):
        password = os.path.join(tmp, "password")
        bridgelib.write_private(password, ADMIN_PASSWORD)
        bridgelib.BRIDGE = os.path.abspath(args.bridge)
        line = Line(sim.host_path)
        # The bridge opens the line once itself, and keeps it.
        state = os.path.join(tmp, "bridge.db")
        bridge = BridgeProcess(directory, state, password)
        try:
            ways = {"line": line, "fresh": Bridge(bridge.port, False),
                    "reused": Bridge(bridge.port, True)}
            done = 0
            while done < args.receipts:
                n = min(BLOCK, args.receipts - done)
                for name, way in ways.items():
                    timed_block(way, done, n, times[name])
                done += n
        finally:
            bridge.terminate()
        # What the state holds per request, one row for each receipt: the
        # file as the bridge left it at its end (its log written back).
        stored = os.path.getsize(state)

    # The median: a receipt through the bridge waits for one sync of its
    # state file, and a disk busy with other work makes a few of those slow;
    # the mean is shown beside it.
    median = {name: statistics.median(times[name]) for name in times}
    mean = {name: statistics.fmean(times[name]) for name in times}
    print("%d receipts each way (open, %d items, close), alternating blocks of %d"
          % (args.receipts, len(ITEMS), BLOCK))
    print("%-40s %10s %18s %16s" % ("way", "receipts/s", "median ms/receipt",
                                    "mean ms/receipt"))
    labels = (("line", "straight over the line"),
              ("fresh", "fiscal-bridge, a new connection each"),
              ("reused", "fiscal-bridge, one kept-alive connection"))
    for name, label in labels:
        print("%-40s %10.2f %18.2f %16.2f" % (label, 1000 / median[name], median[name],
                                              mean[name]))
    for name, label in labels[1:]:
        cost = median[name] - median["line"]
        print("bridge's own cost per receipt, %s (medians): %.2f ms = %.1f %% of the line's "
              "time" % (label.split(", ")[1], cost, 100 * cost / median["line"]))
    print("state file per request: %.0f bytes (%d requests, %d bytes)"
          % (stored / (2 * args.receipts), 2 * args.receipts, stored))
    return 0


if __name__ == "__main__":
    sys.exit(main())
