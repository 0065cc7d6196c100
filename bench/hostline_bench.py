#!/usr/bin/env python3
"""Round trips over the simulated register's host line, measured from a
second process the way a POS sees them: a local command (51), and two
forwarded ones, the document state (176) and a receipt item (7) inside an
open receipt. Each figure stands beside the delays the register keeps on
purpose: 10 ms before every answer, and for a forwarded command the core's
20 ms poll and the host link's 20 ms wake-up check, which together make the
answer wait for the next 20 ms check after the command was posted.

What a request costs above those delays is mostly waking threads that were
idle: on the way of a local command the simulator's line relay (twice), the
host link, its 10 ms timer and the POS itself; a forwarded one adds the
core's and the host link's 20 ms timers. An item (7) also prints, and the
register asks the virtual printer for its status before answering; the
share of items that missed the first 20 ms check ("late tick") grows with
the time that takes.

Usage: hostline_bench.py FISCAL-SIM FISCAL-HOST [--count N]
"""

import argparse
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from benchlib import header, item_element, prepared_register  # noqa: E402
from simlib import Pos  # noqa: E402

ANSWER_PAUSE_MS = 10.0
WAKE_CHECK_MS = 20.0
# Items per receipt: well inside the size a receipt may reach.
ITEMS_PER_RECEIPT = 200


class Ids:
    def __init__(self):
        self.next = 0x1000

    def __call__(self):
        self.next += 1
        return self.next


def checked(pos, ids, command, payload=b""):
    code, _, data = pos.call(command, ids(), payload)
    if code != 0:
        raise SystemExit("command %d answered %d" % (command, code))
    return data


def timed(pos, ids, command, payload, count, between=None):
    """Round trips in milliseconds; between(i) runs untimed before request i."""
    times = []
    for i in range(count):
        if between:
            between(i)
        tid = ids()
        start = time.perf_counter_ns()
        code, answer_id, _ = pos.call(command, tid, payload)
        times.append((time.perf_counter_ns() - start) / 1e6)
        if (code, answer_id) != (0, tid):
            raise SystemExit("command %d answered %d (id %d)" % (command, code, answer_id))
    return times


def percentile(sorted_times, p):
    index = max(0, -(-len(sorted_times) * p // 100) - 1)
    return sorted_times[int(index)]


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("sim")
    parser.add_argument("host")
    parser.add_argument("--count", type=int, default=1000)
    args = parser.parse_args()

    with prepared_register(args.sim, args.host, "hostline-bench-") as (_, _, sim):
        pos = Pos(sim.host_path)
        ids = Ids()
        open_receipt = header() + bytes([0])
        pay_in_cash = bytes(16)

        checked(pos, ids, 21, open_receipt)

        def next_receipt(i):
            if i and i % ITEMS_PER_RECEIPT == 0:
                checked(pos, ids, 22, pay_in_cash)
                checked(pos, ids, 21, open_receipt)

        rows = [
            ("51 program version, local", ANSWER_PAUSE_MS,
             timed(pos, ids, 51, b"", args.count)),
            ("176 document state, forwarded", ANSWER_PAUSE_MS + WAKE_CHECK_MS,
             timed(pos, ids, 176, b"", args.count)),
            ("7 receipt item, forwarded", ANSWER_PAUSE_MS + WAKE_CHECK_MS,
             timed(pos, ids, 7, item_element(), args.count, next_receipt)),
        ]
        checked(pos, ids, 22, pay_in_cash)
        pos.close()

    print("%d requests each; times in ms; floor = the delays the register keeps on purpose"
          % args.count)
    print("%-32s %8s %8s %8s %9s %9s" % ("command", "median", "p99", "floor", "overhead",
                                           "late tick"))
    for name, floor, times in rows:
        times.sort()
        median = percentile(times, 50)
        late = sum(1 for t in times if t >= floor + WAKE_CHECK_MS / 2)
        print("%-32s %8.3f %8.3f %8.3f %9.3f %8.1f%%" % (
            name, median, percentile(times, 99), floor, median - floor,
            100.0 * late / len(times)))
    print("overhead: median - floor; late tick: answers that waited for a further 20 ms check")
    return 0


if __name__ == "__main__":
    sys.exit(main())
