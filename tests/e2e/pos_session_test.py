#!/usr/bin/env python3
"""End-to-end test of the POS side as an integrator drives it: a whole day
through one `fiscal-host batch` session (a JSON request a line in, a JSON
result a line out) behind the lost-frame test port, with an item the
register refuses, which drops the open receipt, and a close whose answer is
lost and fetched again with 0x05; the tax computation of the protocol's
worked examples, checked on paper; and the host line over TCP with
`fiscal-sim DIR --listen PORT`.

Usage: pos_session_test.py PATH-TO-fiscal-sim PATH-TO-fiscal-host
"""

import json
import os
import select
import subprocess
import sys
import time

from lost_frame_test import CLOSE_RECEIPT, TestPort
from simlib import (ADMIN, ADMIN_PASSWORD, INN, REGNUM, SERIAL, TIMEOUT, SimTestCase,
                    die_with_parent, run_tests)

TAXES = ["1:vat20:20.00:НДС 20%", "2:none:0:БЕЗ НДС", "3:added:10.00:НДС 10% СВЕРХУ"]


def registration():
    return {"command": "register", "inn": INN, "regnum": REGNUM, "text1": 'ООО "Ромашка"',
            "text2": "Москва", "text3": "Магазин 1", "tax": TAXES}


def item(name, price, tax, qty=None):
    request = {"command": "item", "name": name, "price": price, "tax": tax}
    if qty is not None:
        request["qty"] = qty
    return request


class Batch:
    """One fiscal-host batch process on a port."""

    def __init__(self, host, port, *options):
        env = dict(os.environ, FISCAL_HOST_PASSWORD=ADMIN_PASSWORD)
        self.proc = subprocess.Popen(
            [host, "--port", port, "--cashier", ADMIN, *options, "batch"],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env,
            preexec_fn=die_with_parent)
        self.out = b""

    def send(self, request):
        """Writes one request line and returns its result line, parsed."""
        self.proc.stdin.write((json.dumps(request, ensure_ascii=False) + "\n").encode())
        self.proc.stdin.flush()
        deadline = time.monotonic() + 60
        while b"\n" not in self.out:
            left = deadline - time.monotonic()
            ready, _, _ = select.select([self.proc.stdout], [], [], max(left, 0))
            if not ready:
                raise AssertionError("no result for %r" % request)
            chunk = os.read(self.proc.stdout.fileno(), 4096)
            if not chunk:
                raise AssertionError("batch ended: %r" % self.proc.stderr.read())
            self.out += chunk
        line, self.out = self.out.split(b"\n", 1)
        return json.loads(line)

    def close(self):
        """Ends the input; returns the exit status and standard error."""
        self.proc.stdin.close()
        status = self.proc.wait(TIMEOUT)
        err = self.proc.stderr.read().decode()
        self.proc.stdout.close()
        self.proc.stderr.close()
        return status, err


class PosSessionTest(SimTestCase):
    def batch(self, port, *options):
        if self.HOST is None:
            self.skipTest("fiscal-host not given")
        session = Batch(self.HOST, port, *options)
        self.addCleanup(lambda: session.proc.poll() is None and session.proc.kill())
        return session

    def ok(self, session, request):
        result = session.send(request)
        self.assertEqual(result["exitStatus"], 0, result)
        return result["answers"]

    def receipt_blocks(self):
        """The printed receipts, each as its squeezed lines."""
        lines = self.paper_lines()
        starts = [i for i, line in enumerate(lines) if line.startswith("ФИСКАЛЬНЫЙ КАССОВЫЙ ЧЕК")]
        return [lines[s:lines.index("--- cut ---", s)] for s in starts]

    def test_a_day_through_one_batch_session(self):
        sim = self.start_simulator()
        port = TestPort(sim.host_path, CLOSE_RECEIPT, "answer")
        self.addCleanup(port.close)
        # A short wait before 0x05, so that the lost answer costs a second.
        session = self.batch(port.path, "--timeout", "1000", "--trace")

        self.ok(session, {"command": "set-serial", "words": [SERIAL]})
        self.ok(session, registration())
        shift = self.ok(session, {"command": "shift open", "ref": "morning"})[-1]
        self.assertEqual(shift["fields"]["shiftNumber"], 1)

        # A tax rate the registration does not define: the register refuses
        # the item and drops the receipt, and the result says so.
        self.ok(session, {"command": "receipt open", "type": "sale"})
        self.ok(session, item("ХЛЕБ", "12.50", 1, qty=2))
        refused = session.send(dict(item("СОЛЬ", "9.00", 4), ref=7))
        self.assertEqual((refused["ref"], refused["exitStatus"], refused["documentDropped"]),
                         (7, 1, True), refused)
        self.assertEqual(refused["answers"][0]["name"], "TAX_RATE_NOT_FOUND")
        after = session.send(item("ХЛЕБ", "12.50", 1))
        self.assertEqual(after["answers"][0]["name"], "NO_DOCUMENT_OPEN")
        self.assertNotIn("documentDropped", after)

        # A new receipt; its close answer is lost on the way and asked for again.
        self.ok(session, {"command": "receipt open", "type": "sale"})
        self.ok(session, item("ХЛЕБ", "12.50", 1, qty=2))
        self.ok(session, item("МОЛОКО", 89.90, 1))
        close = self.ok(session, {"command": "receipt close", "cash": "200.00"})[0]
        self.assertEqual(len(port.lost), 1)
        self.assertEqual((close["fields"]["total"], close["fields"]["change"]),
                         ("114.90", "85.10"))
        self.assertEqual(close["fields"]["receiptNumber"], 1)

        # A card payment may not exceed the total; change is only for cash.
        card = session.send({"command": "receipt open", "type": "sale"})
        self.assertEqual(card["exitStatus"], 0, card)
        self.ok(session, item("САХАР", "60.00", 2))
        over = session.send({"command": "receipt close", "card": "70.00"})
        self.assertEqual(over["answers"][0]["name"], "PAYMENT_ABOVE_TOTAL")
        self.assertNotIn("documentDropped", over)
        paid = self.ok(session, {"command": "receipt close", "cash": "50.00", "card": "10.00"})
        self.assertEqual((paid[0]["fields"]["total"], paid[0]["fields"]["change"]),
                         ("60.00", "0.00"))

        counters = self.ok(session, {"command": "counters shift"})[0]["fields"]
        self.assertEqual((counters["receipts"], counters["sale"]["count"],
                          counters["sale"]["total"], counters["sale"]["cash"],
                          counters["sale"]["nonCash"], counters["cashInDrawer"]),
                         (2, 2, "174.90", "164.90", "10.00", "164.90"))
        self.assertEqual(counters["sale"]["taxSums"][:2], ["19.16", "60.00"])
        sections = self.ok(session, {"command": "counters sections"})[0]["fields"]
        self.assertEqual(sections["sections"], [
            {"section": 1, "sale": "174.90", "purchase": "0.00", "saleReturn": "0.00",
             "purchaseReturn": "0.00"}])
        gross = self.ok(session, {"command": "counters gross"})[0]["fields"]
        self.assertEqual(gross["sale"]["count"], 2)
        self.ok(session, {"command": "report", "words": ["x"]})
        closed = self.ok(session, {"command": "shift close"})[-1]
        shift_status = self.ok(session, {"command": "status"})[0]["fields"]
        self.assertEqual((shift_status["shiftOpen"], shift_status["shiftCloseTimeEpoch"]),
                         (False, closed["fields"]["dateTimeEpoch"]))
        self.assertRegex(closed["fields"]["dateTime"],
                         r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d$")

        status, err = session.close()
        self.assertEqual(status, 0, err)
        # The lost answer was asked for with 0x05 (so may a slow print be),
        # and no close was sent twice: three closes, three requests.
        self.assertGreaterEqual(err.count(">> 05 "), 1, err)
        self.assertEqual(err.count("cmd 16 (22 close receipt)"), 3, err)
        # Each receipt is on paper once; of the dropped one only its head:
        # three heads, two totals before the X-report.
        lines = self.paper_lines()
        day = lines[:lines.index("X-Отчет")]
        self.assertEqual(sum(line.startswith("ФИСКАЛЬНЫЙ КАССОВЫЙ ЧЕК") for line in day), 3)
        self.assertEqual(sum(line.startswith("ИТОГО ") for line in day), 2)

    def test_the_worked_tax_examples(self):
        self.start_simulator()
        host = self.host()
        host.ok(self, "set-serial", SERIAL)
        host.ok(self, "register", "--inn", INN, "--regnum", REGNUM, "--text1", "A", "--text2",
                "B", "--text3", "C", *[a for t in TAXES for a in ("--tax", t)])
        host.ok(self, "shift", "open")
        # Each receipt holds one item; the tax line printed is the example's.
        examples = [
            ("1200.00", 1, "НДС 20% 200.04"),
            ("89.90", 1, "НДС 20% 14.99"),
            ("100.00", 1, "НДС 20% 16.67"),
            ("50.00", 2, "БЕЗ НДС 50.00"),
            ("123.45", 3, "НДС 10% СВЕРХУ 12.34"),
        ]
        for price, tax, line in examples:
            host.ok(self, "receipt", "open", "--type", "sale")
            host.ok(self, "item", "--name", "ТОВАР", "--price", price, "--tax", str(tax))
            host.ok(self, "receipt", "close")
        for (price, _, line), receipt in zip(examples, self.receipt_blocks()):
            with self.subTest(price=price):
                self.assertIn(line, receipt)

    def test_the_host_line_over_tcp(self):
        sim = self.start_simulator("--listen", "0")
        deadline = time.monotonic() + TIMEOUT
        prefix = b"fiscal-sim: host line tcp:"
        while not any(line.startswith(prefix) for line in sim.lines):
            self.assertLess(time.monotonic(), deadline, sim.lines)
            time.sleep(0.05)
        address = next(line for line in sim.lines if line.startswith(prefix))
        port = address.decode().split()[-1]
        self.assertRegex(port, r"^tcp:127\.0\.0\.1:\d+$")
        host = self.host(port)
        self.assertEqual(host.ok(self, "set-serial", SERIAL)[0]["name"], "OK")
        # The next client is served once the first has gone.
        info = host.run("info")
        self.assertEqual([a["command"] for a in info.answers], [49, 50, 51], info)

        # A line that closes in the middle of a session is said, and ends it.
        session = self.batch(port)
        self.ok(session, {"command": "status extended"})
        sim.terminate()
        closed = session.send({"command": "status"})
        self.assertEqual((closed["error"], closed["exitStatus"]), ("LINE_CLOSED", 3), closed)
        status, _ = session.close()
        self.assertEqual(status, 3)


if __name__ == "__main__":
    sys.exit(run_tests(__doc__))
