#!/usr/bin/env python3
"""End-to-end test of the slowest answer a POS meets: a copy of a long
receipt whose paper runs out while it prints. The register prints every
piece of a copy whatever the printer says, and resets the printer after
each failed one, so the answer comes long after the wait the tool used to
give a request. fiscal-host waits for the worst case of the copy and gets
the answer; nothing sent while the paper was out reaches the roll; and once
paper is back the next receipt opens, although the register last saw the
printer without paper.

Usage: slow_answer_test.py PATH-TO-fiscal-sim PATH-TO-fiscal-host
"""

import json
import os
import subprocess
import sys
import threading
import time

from simlib import ADMIN, ADMIN_PASSWORD, SimTestCase, die_with_parent, read_file, run_tests

ITEMS = 30
# The waits before the tool used to give up: the request, then seven times 0x05.
OLD_RESENDS = 7


def item_name(i):
    return "ТОВАР %02d" % i


class SlowAnswerTest(SimTestCase):
    def batch(self, requests):
        """fiscal-host batch with the requests, one JSON object each: the results."""
        completed = subprocess.run(
            [self.HOST, "--port", self.dir, "--cashier", ADMIN, "batch"],
            input="".join(json.dumps(r) + "\n" for r in requests).encode(),
            capture_output=True, env=dict(os.environ, FISCAL_HOST_PASSWORD=ADMIN_PASSWORD),
            timeout=120, preexec_fn=die_with_parent)
        results = [json.loads(line) for line in completed.stdout.decode().splitlines()]
        for result in results:
            self.assertEqual(result["exitStatus"], 0, result)
        return results

    def set_printer(self, state):
        with open(self.path("printer.state"), "w") as f:
            f.write(state + "\n")

    def run_out_of_paper_at_first_line(self, since):
        """Runs the paper out as soon as DIR/paper.txt grows past offset
        since: once the copy's first piece has printed, its status query
        having found the printer ready."""
        def watch():
            deadline = time.monotonic() + 60
            path = self.path("paper.txt")
            while os.path.getsize(path) <= since and time.monotonic() < deadline:
                time.sleep(0.0005)
            self.set_printer("paper-out")
        watcher = threading.Thread(target=watch, daemon=True)
        watcher.start()
        return watcher

    def test_a_copy_whose_paper_runs_out_mid_print_is_waited_for(self):
        self.start_simulator()
        host = self.host()
        self.prepare_register(host)
        requests = [{"command": "receipt open", "type": "sale"}]
        requests += [{"command": "item", "name": item_name(i), "price": "1.00", "tax": 1}
                     for i in range(ITEMS)]
        requests.append({"command": "receipt close"})
        receipt = self.batch(requests)[-1]["answers"][0]["fields"]["docNumber"]

        since = len(read_file(self.path("paper.txt")))
        watcher = self.run_out_of_paper_at_first_line(since)
        completed = subprocess.run(
            [self.HOST, "--port", self.dir, "--json", "--trace", "--progress",
             "--cashier", ADMIN, "copy", str(receipt)],
            capture_output=True, env=dict(os.environ, FISCAL_HOST_PASSWORD=ADMIN_PASSWORD),
            timeout=600, preexec_fn=die_with_parent)
        watcher.join()
        err = completed.stderr.decode("utf-8", "replace")
        answers = [json.loads(line) for line in completed.stdout.decode().splitlines()]

        # The register's own answer, the last piece's paper out: no NO_ANSWER.
        self.assertEqual(completed.returncode, 1, err)
        self.assertEqual([(a.get("command"), a.get("code")) for a in answers], [(178, 54)], err)
        # It came only after more requests for the last answer than the tool
        # used to make before giving up, and the waiting was shown.
        self.assertGreater(err.count(">> 05 "), OLD_RESENDS, err)
        self.assertIn("waiting for the answer to copy (178)", err)
        self.assertIn(" of at most ", err)

        # Nothing the register sent while the paper was out is on the roll:
        # the copy stops where the paper ran out.
        copy = read_file(self.path("paper.txt"))[since:].decode("utf-8")
        printed = [i for i in range(ITEMS) if item_name(i) in copy]
        self.assertLess(len(printed), ITEMS)
        self.assertEqual(printed, list(range(len(printed))))
        self.assertNotIn("--- cut ---", copy)

        # Paper back: the register still refuses opens from the state it saw
        # last, so the tool reads the printer and opens again.
        self.set_printer("ready")
        opened = host.run("receipt", "open", "--type", "sale")
        self.assertEqual(opened.returncode, 0, opened)
        self.assertEqual([(a["command"], a["code"]) for a in opened.answers],
                         [(21, 54), (192, 0), (21, 0)])
        self.assertTrue(opened.answers[0]["retried"])


if __name__ == "__main__":
    sys.exit(run_tests(__doc__))
