#!/usr/bin/env python3
"""End-to-end tests of fiscal-bridge in front of the simulated register,
through HTTP as a POS uses it (http.client): a day of documents, the
answers to a retried key, the register's refusals by name, bad bodies that
send nothing, access beyond loopback, and a line that goes away.

Usage: bridge_api_test.py PATH-TO-fiscal-sim PATH-TO-fiscal-host
(fiscal-bridge and fiscal-archive in FISCAL_BRIDGE and FISCAL_ARCHIVE)
"""

import os
import subprocess
import sys
import time

from bridgelib import BRIDGE, BridgeTestCase, Client, receipt, write_private
from simlib import REGISTRATION, TIMEOUT, run_tests


class DayTest(BridgeTestCase):
    def test_a_day_through_http(self):
        self.start_register(open_shift=False)
        c = self.client(self.bridge())

        status = self.device(c)
        self.assertEqual((status["serial"], status["shiftOpen"]), ("0123456789", False))
        identity = c.get("/identity")
        self.assertEqual(identity.status, 200, identity)
        self.assertEqual(set(identity.json), {"modelCode", "serial", "name", "version"})
        self.assertNotIn("key", identity.body.decode())

        shift = c.post("/shifts/open", {"cashierName": "Иванова"}, key="day-shift-open")
        self.assertEqual(shift.status, 201, shift)
        sale = c.post("/receipts", {
            "operation": "sale",
            "items": [
                {"name": "ХЛЕБ", "price": "12.50", "quantity": "2", "tax": 1, "section": 1},
                {"line": "Спасибо за покупку"},
                {"name": "МОЛОКО", "price": 80, "tax": 2, "unit": "шт", "discountSum": "5"},
            ],
            "payments": {"cash": "200.00"},
        }, key="day-sale-1")
        self.assertEqual(sale.status, 201, sale)
        self.assertEqual((sale.json["total"], sale.json["change"]), ("100.00", "100.00"))
        self.assertEqual(sale.json["docNumber"], shift.json["docNumber"] + 1)
        card = c.post("/receipts", {"items": [{"name": "СОК", "price": "99.90", "tax": 1}],
                                    "payments": {"electronic": "99.90"}}, key="day-sale-2")
        self.assertEqual((card.status, card.json["change"]), (201, "0.00"), card)
        deposit = c.post("/cash/deposits", {"amount": "500"}, key="day-deposit")
        self.assertEqual((deposit.status, deposit.json["cashInDrawer"]), (201, "600.00"), deposit)
        refund = c.post("/receipts", {"operation": "sale-return",
                                      "items": [{"name": "ХЛЕБ", "price": "12.50", "tax": 1}]},
                        key="day-refund")
        self.assertEqual(refund.status, 201, refund)
        withdrawal = c.post("/cash/withdrawals", {"amount": "100.00"}, key="day-withdrawal")
        self.assertEqual((withdrawal.status, withdrawal.json["cashInDrawer"]), (201, "487.50"),
                         withdrawal)

        counters = c.get("/counters/shift")
        self.assertEqual(counters.status, 200, counters)
        self.assertEqual((counters.json["receipts"], counters.json["sale"]["count"]), (3, 2))
        self.assertEqual(counters.json["sale"]["total"], "199.90")
        for path in ("/counters/registration", "/counters/gross", "/counters/sections"):
            self.assertEqual(c.get(path).status, 200, path)
        for report in ({"kind": "x"}, {"kind": "x-sections"}, {"kind": "gross"}):
            r = c.post("/reports", report)
            self.assertEqual((r.status, r.json), (200, {"printed": True}), report)
        copy = c.post("/copies", {"docNumber": sale.json["docNumber"]})
        self.assertEqual(copy.status, 200, copy)
        z = c.post("/shifts/close", {}, key="day-shift-close")
        self.assertEqual(z.status, 201, z)
        shifts = c.post("/reports", {"kind": "shift-range", "first": 1, "last": 1})
        self.assertEqual(shifts.status, 200, shifts)

        # What the answers said is what the archive holds, once each.
        numbers = [d["docNumber"] for d in self.archive()]
        made = [shift, sale, card, deposit, refund, withdrawal, z]
        self.assertEqual(numbers[1:], [r.json["docNumber"] for r in made])
        paper = "\n".join(self.paper_lines())
        self.assertIn("Спасибо за покупку", paper)
        self.assertIn("(КОПИЯ)", paper)
        self.assertEqual(self.device(c)["shiftOpen"], False)

    def test_a_retry_gets_the_first_answer_and_makes_nothing(self):
        self.start_register()
        c = self.client(self.bridge())
        first = c.post("/receipts", receipt("ХЛЕБ", cash="50"), key="retry-1")
        self.assertEqual(first.status, 201, first)
        self.assertNotIn("Idempotent-Replayed", first.headers)
        # Other white space and field order: the same request.
        again = c.post("/receipts", raw=b'{ "payments": {"cash": "50"},\n "items": [{"tax": 1,'
                       b' "quantity": "2", "price": "12.50", "name": "\\u0425\\u041b\\u0415\\u0411"}]}',
                       key="retry-1")
        self.assertEqual((again.status, again.json), (201, first.json), again)
        self.assertEqual(again.headers.get("Idempotent-Replayed"), "true")

        other = c.post("/receipts", receipt("ХЛЕБ", cash="60"), key="retry-1")
        self.assertEqual((other.status, other.json["name"]), (422, "IDEMPOTENCY_KEY_REUSED"), other)
        elsewhere = c.post("/cash/deposits", {"amount": "1"}, key="retry-1")
        self.assertEqual(elsewhere.status, 422, elsewhere)
        missing = c.post("/receipts", receipt("ХЛЕБ"))
        self.assertEqual((missing.status, missing.json["name"]), (400, "IDEMPOTENCY_KEY_MISSING"))
        self.assertEqual(self.receipts_by_name(), {"ХЛЕБ": [first.json["docNumber"]]})

    def test_refusals_carry_the_code_and_leave_no_document_open(self):
        self.start_register()
        c = self.client(self.bridge())
        cases = [
            # body, refused command, code, name
            ({"items": [{"name": "X", "price": "1.00", "tax": 4}]}, 7, 45, "TAX_RATE_NOT_FOUND"),
            ({"items": [{"name": "X", "price": "1.00", "tax": 1, "discount": 5}]}, 7, 44,
             "DISCOUNT_NOT_FOUND"),
            ({"items": [{"name": "X", "price": "10.00", "tax": 1}],
              "payments": {"cash": "5.00"}}, 22, 47, "PAYMENT_BELOW_TOTAL"),
            ({"operation": "purchase", "items": [{"name": "X", "price": "10.00", "tax": 1}]}, 22,
             40, None),
        ]
        last = self.device(c)["lastDocNumber"]
        for i, (body, command, code, name) in enumerate(cases):
            with self.subTest(code=code):
                r = c.post("/receipts", body, key="refused-%d" % i)
                self.assertEqual((r.status, r.json["command"], r.json["code"]), (409, command, code), r)
                if name:
                    self.assertEqual(r.json["name"], name)
                self.assertTrue(r.json["text"] and r.json["message"])
                status = self.device(c)
                self.assertEqual((status["openDocType"], status["lastDocNumber"]), (0, last))
                # The refusal is the key's outcome: replayed, nothing sent.
                again = c.post("/receipts", body, key="refused-%d" % i)
                self.assertEqual((again.status, again.json), (409, r.json))
                self.assertEqual(again.headers.get("Idempotent-Replayed"), "true")
        shift = c.post("/shifts/open", {}, key="second-open")
        self.assertEqual((shift.status, shift.json["name"]), (409, "SHIFT_OPEN"), shift)

    def test_bad_bodies_are_refused_before_the_register_sees_them(self):
        self.start_register()
        c = self.client(self.bridge())
        item = {"name": "ХЛЕБ", "price": "12.50", "tax": 1}
        cases = [
            (b'{"items": [', "malformed JSON"),
            (b'{"items": [], "items": []}', 'the field "items" is given twice'),
            (b'[1]', "the body must be an object"),
            ({"items": [dict(item, colour="red")]}, 'unknown field "colour" in items[0]'),
            ({"items": [item], "tip": "1"}, 'unknown field "tip" in the body'),
            ({"items": [dict(item, price="12.505")]}, 'items[0].price: "12.505" has more than two decimals'),
            ({"items": [dict(item, price=12.5)]}, "items[0].price: give the amount as a decimal text"),
            ({"items": [dict(item, price="-1")]}, 'items[0].price: "-1" is not an amount'),
            ({"items": [item], "payments": {"cash": "1.234"}}, "payments.cash: \"1.234\" has more than two decimals"),
            ({"items": [dict(item, name="Cafe €")]}, "items[0].name: character 6 (U+20AC) is not in the register's code page CP866"),
            ({"items": [item, {"line": "✓ ok"}]}, "items[1].line: character 1 (U+2713)"),
            ({"items": [dict(item, tax=6)]}, "items[0].tax: must be a whole number from 1 to 5"),
            ({"items": [dict(item, quantity="0.12345678")]}, "items[0].quantity"),
            ({"items": [dict(item, quantity="0")]}, "items[0]: the quantity must be above zero"),
            ({"items": [dict(item, name="Щ" * 128)]}, "items[0].name: has 128 characters, more than the 127"),
            ({"items": []}, "items: a receipt needs at least one item"),
            ({"operation": "gift", "items": [item]}, "operation: must be one of sale, purchase"),
        ]
        before = (os.path.getsize(self.path("paper.txt")), self.device(c))
        for body, message in cases:
            with self.subTest(body=body):
                raw = body if isinstance(body, bytes) else None
                r = c.post("/receipts", None if raw else body, raw=raw, key="bad")
                self.assertEqual((r.status, r.json["name"]), (400, "BAD_REQUEST"), r)
                self.assertIn(message, r.json["message"])
        for path, body, message in [
            ("/cash/deposits", {"amount": "0"}, "amount: must be above 0.00"),
            ("/cash/deposits", {}, "amount: missing"),
            ("/reports", {"kind": "z"}, "kind: must be one of x,"),
            ("/reports", {"kind": "x", "first": 1}, 'first: does not belong to a report of kind "x"'),
            ("/reports", {"kind": "period", "from": "2026-02-30", "to": "2026-03-01"}, "from: is not a date"),
            ("/copies", {"docNumber": 0}, "docNumber: must be a whole number from 1"),
        ]:
            with self.subTest(path=path, body=body):
                r = c.post(path, body, key="bad-" + path)
                self.assertEqual(r.status, 400, r)
                self.assertIn(message, r.json["message"])
        self.assertEqual(c.post("/receipts", receipt("X"), key="bad key").status, 400)
        self.assertEqual((os.path.getsize(self.path("paper.txt")), self.device(c)), before)


class AccessTest(BridgeTestCase):
    TOKEN = "s3cret-token-0123456789"

    def token_file(self):
        path = os.path.join(self.tmp, "token")
        write_private(path, self.TOKEN + "\n")
        return path

    def start_refused(self, *args):
        return subprocess.run(
            [BRIDGE, "--line", self.dir, "--state", self.state, "--password-file",
             self.password_file, *args], capture_output=True, timeout=30)

    def test_beyond_loopback_a_token_is_needed(self):
        for listen in ("0.0.0.0:0", "192.0.2.1:8080", "[::]:0"):
            with self.subTest(listen=listen):
                run = self.start_refused("--listen", listen)
                self.assertEqual(run.returncode, 2, run)
                self.assertIn(b"give --token-file", run.stderr)
        short = os.path.join(self.tmp, "short")
        write_private(short, "abc")
        run = self.start_refused("--token-file", short)
        self.assertEqual(run.returncode, 2, run)

    def test_the_token_lets_in_and_is_never_shown(self):
        self.start_register()
        bridge = self.bridge(None, "--token-file", self.token_file())
        for token in (None, "wrong-token-0123456789", self.TOKEN + "x", self.TOKEN[:-1]):
            with self.subTest(token=token):
                r = Client(bridge.port, token).get("/status")
                self.assertEqual((r.status, r.json["name"]), (401, "UNAUTHORIZED"), r)
                self.assertEqual(r.headers.get("WWW-Authenticate"), "Bearer")
        self.assertEqual(Client(bridge.port, "").get("/nope").status, 401)
        good = Client(bridge.port, self.TOKEN)
        self.assertEqual(good.get("/status").status, 200)
        self.assertEqual(good.post("/receipts", receipt("X"), key="t1").status, 201)
        bridge.terminate()
        self.assertNotIn(self.TOKEN.encode(), bridge.stderr)

    def test_a_second_bridge_on_the_same_state_is_refused(self):
        self.start_register()
        self.bridge()
        run = self.start_refused("--listen", "127.0.0.1:0")
        self.assertEqual(run.returncode, 2, run)
        self.assertIn(b"in use by another bridge", run.stderr)


class LineTest(BridgeTestCase):
    def test_a_line_that_goes_away_is_503_and_found_again(self):
        c = self.client(self.bridge())
        down = c.get("/status")
        self.assertEqual((down.status, down.json["name"]), (503, "LINE_DOWN"), down)
        self.assertIn("cannot open " + self.dir, down.json["message"])
        self.start_register()
        self.assertEqual(c.get("/status").status, 200)
        first = c.post("/receipts", receipt("ПЕРВЫЙ"), key="line-1")
        self.assertEqual(first.status, 201, first)

        self.sim.terminate()
        gone = c.post("/receipts", receipt("ВТОРОЙ"), key="line-2")
        self.assertEqual(gone.status, 503, gone)
        self.sim = self.start_simulator()
        again = c.post("/receipts", receipt("ВТОРОЙ"), key="line-2")
        self.assertEqual(again.status, 201, again)
        self.assertEqual(again.json["docNumber"], first.json["docNumber"] + 1)
        self.assertEqual(self.receipts_by_name(), {"ПЕРВЫЙ": [first.json["docNumber"]],
                                                   "ВТОРОЙ": [again.json["docNumber"]]})

    def test_the_line_over_tcp(self):
        sim = self.start_simulator("--listen", "0")
        prefix = b"fiscal-sim: host line tcp:"
        deadline = time.monotonic() + TIMEOUT
        while not any(line.startswith(prefix) for line in sim.lines):
            self.assertLess(time.monotonic(), deadline, sim.lines)
            time.sleep(0.05)
        port = next(line for line in sim.lines if line.startswith(prefix)).decode().split()[-1]
        host = self.host()
        host.ok(self, "set-serial", "0123456789")
        host.ok(self, *REGISTRATION)
        c = self.client(self.bridge(port))
        self.assertEqual(c.post("/shifts/open", {}, key="tcp-shift").status, 201)
        r = c.post("/receipts", receipt("ХЛЕБ"), key="tcp-1")
        self.assertEqual(r.status, 201, r)
        self.assertEqual(self.receipts_by_name(), {"ХЛЕБ": [r.json["docNumber"]]})


if __name__ == "__main__":
    sys.exit(run_tests(__doc__))
