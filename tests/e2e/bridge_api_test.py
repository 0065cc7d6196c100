#!/usr/bin/env python3
"""End-to-end tests of fiscal-bridge in front of the simulated register,
through HTTP as a POS uses it (http.client): a day of documents, the
answers to a retried key, the register's refusals by name, bad bodies that
send nothing, access beyond loopback, a line that goes away; what a web
page or the network may not make it do (Host, Origin, media type, UTF-8,
limits, preflights, secret files); the printer read after a printer error;
non-fiscal printing and the control tape; request outcomes, the health
check, the metrics and the keeping of keys; several registers by name.

Usage: bridge_api_test.py PATH-TO-fiscal-sim PATH-TO-fiscal-host
(fiscal-bridge and fiscal-archive in FISCAL_BRIDGE and FISCAL_ARCHIVE)
"""

import http.client
import json
import os
import sqlite3
import subprocess
import sys
import time

from bridgelib import BRIDGE, BridgeProcess, BridgeTestCase, Client, metric, receipt, write_private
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


class WebTest(BridgeTestCase):
    """What a web page, or the network, may not make the bridge do."""

    ORIGIN = "http://pos.example:3000"

    def test_host_origin_media_type_and_body_gates(self):
        self.start_register()
        token = os.path.join(self.tmp, "token")
        write_private(token, AccessTest.TOKEN)
        bridge = self.bridge(None, "--token-file", token, "--allow-origin", self.ORIGIN,
                             "--host-name", "till-1.shop")
        c = Client(bridge.port, AccessTest.TOKEN)
        port = bridge.port
        paper = os.path.getsize(self.path("paper.txt"))
        for host, status in [("rebound.example:%d" % port, 421), ("127.0.0.1:1", 421),
                             ("localhost:%d" % port, 200), ("[::1]:%d" % port, 200),
                             ("TILL-1.shop:%d" % port, 200)]:
            with self.subTest(host=host):
                self.assertEqual(c.get("/health", headers={"Host": host}).status, status)
        cases = [
            # headers, raw body, status, name
            ({"Origin": "http://evil.example"}, b'{"kind": "x"}', 403, "ORIGIN_NOT_ALLOWED"),
            ({"Content-Type": "text/plain"}, b'{"kind": "x"}', 415, "UNSUPPORTED_MEDIA_TYPE"),
            ({"Content-Type": "application/x-www-form-urlencoded"}, b"kind=x&" * 1200, 415,
             "UNSUPPORTED_MEDIA_TYPE"),
            ({"Content-Type": "application/json; charset=latin1"}, b'{"kind": "x"}', 415,
             "UNSUPPORTED_MEDIA_TYPE"),
            ({}, b'{"kind": "\xff"}', 400, "BAD_REQUEST"),
            ({}, b'{"kind": "x", "\xc0\xaf": 1}', 400, "BAD_REQUEST"),  # overlong
            ({}, b'{"kind": "\xed\xa0\x80"}', 400, "BAD_REQUEST"),  # a surrogate
            ({}, b'{"kind": "x", "pad": "' + b"x" * (1 << 20) + b'"}', 413, "BODY_TOO_LARGE"),
        ]
        for headers, raw, status, name in cases:
            with self.subTest(headers=headers, size=len(raw)):
                r = c.post("/reports", raw=raw, headers=headers)
                self.assertEqual((r.status, r.json["name"]), (status, name), r)
                if status == 400:
                    self.assertIn("not well-formed UTF-8", r.json["message"])
        self.assertEqual(os.path.getsize(self.path("paper.txt")), paper)
        # An 8 KB body is measured against the one body limit, not a form's.
        big = {"lines": ["Ш" * 40] * 100}
        self.assertLess(8000, len(json.dumps(big, ensure_ascii=False).encode()))
        self.assertEqual(c.post("/print/text", big).status, 200)

    def test_a_preflight_needs_no_token_and_answers_carry_cors(self):
        self.start_register()
        token = os.path.join(self.tmp, "token")
        write_private(token, AccessTest.TOKEN)
        bridge = self.bridge(None, "--token-file", token, "--allow-origin", self.ORIGIN)
        anonymous = Client(bridge.port)
        preflight = {"Origin": self.ORIGIN, "Access-Control-Request-Method": "POST",
                     "Access-Control-Request-Headers": "authorization,content-type,idempotency-key",
                     "Access-Control-Request-Private-Network": "true"}
        for path in ("/receipts", "/registers/default/receipts", "/requests/k", "/metrics"):
            with self.subTest(path=path):
                r = anonymous.request("OPTIONS", path, headers=preflight)
                self.assertEqual(r.status, 204, r)
                self.assertEqual(r.headers["Access-Control-Allow-Origin"], self.ORIGIN)
                allowed = r.headers["Access-Control-Allow-Headers"].lower()
                for h in ("authorization", "content-type", "idempotency-key"):
                    self.assertIn(h, allowed)
                self.assertEqual(r.headers["Access-Control-Allow-Private-Network"], "true")
        denied = anonymous.request("OPTIONS", "/receipts", headers=dict(preflight,
                                                                         Origin="http://x.example"))
        self.assertEqual(denied.status, 403)
        self.assertNotIn("Access-Control-Allow-Origin", denied.headers)
        # The answer itself: the token in any case of its scheme's name.
        for scheme in ("Bearer", "bearer", "BEARER", "bEaReR  "):
            with self.subTest(scheme=scheme):
                r = anonymous.post("/receipts", receipt("X"), key="cors-1", headers={
                    "Origin": self.ORIGIN, "Authorization": scheme + " " + AccessTest.TOKEN})
                self.assertEqual(r.status, 201, r)
                self.assertEqual(r.headers["Access-Control-Allow-Origin"], self.ORIGIN)
                self.assertIn("Idempotent-Replayed", r.headers["Access-Control-Expose-Headers"])
        r = anonymous.get("/status", headers={"Origin": self.ORIGIN})
        self.assertEqual(r.status, 401)
        self.assertEqual(r.headers["Access-Control-Allow-Origin"], self.ORIGIN)

    def test_secret_files_open_to_others_are_refused_at_start(self):
        token = os.path.join(self.tmp, "token")
        for mode in (0o644, 0o604, 0o602):
            with self.subTest(mode=oct(mode)):
                write_private(token, AccessTest.TOKEN, mode)
                run = subprocess.run([BRIDGE, "--line", self.dir, "--state", self.state,
                                      "--password-file", self.password_file, "--token-file",
                                      token], capture_output=True, timeout=30)
                self.assertEqual(run.returncode, 2, run)
                self.assertEqual(run.stderr.decode().count("\n"), 1, run)
                self.assertIn("chmod 600 " + token, run.stderr.decode())
        write_private(self.password_file, "30\n", 0o640)  # a group may read it
        write_private(token, AccessTest.TOKEN, 0o640)
        self.bridge(None, "--token-file", token)
        write_private(self.password_file, "30\n", 0o644)
        run = subprocess.run([BRIDGE, "--line", self.dir, "--state", self.state,
                              "--password-file", self.password_file], capture_output=True,
                             timeout=30)
        self.assertEqual(run.returncode, 2, run)
        self.assertIn(b"the password file", run.stderr)

    def test_a_reused_connection_serves_request_after_request(self):
        self.start_register()
        bridge = self.bridge()
        conn = http.client.HTTPConnection("127.0.0.1", bridge.port, timeout=30)
        self.addCleanup(conn.close)
        for i in range(3):
            conn.request("POST", "/receipts", json.dumps(receipt("КОННЕКТ")),
                         {"Content-Type": "application/json", "Idempotency-Key": "reuse-%d" % i})
            r = conn.getresponse()
            r.read()
            self.assertEqual(r.status, 201)
            self.assertEqual(r.getheader("Keep-Alive"), "timeout=60")
        self.assertEqual(len(self.receipts_by_name()["КОННЕКТ"]), 3)
        self.assertEqual(metric(self.client(bridge).get("/metrics"),
                                "fiscal_bridge_connections_accepted_total"), 2)


class PrinterTest(BridgeTestCase):
    def set_printer(self, state):
        with open(self.path("printer.state"), "w") as f:
            f.write(state)

    def test_after_a_printer_error_the_printer_is_read_before_the_next_document(self):
        self.start_register()
        c = self.client(self.bridge())
        self.set_printer("paper-out")
        out = c.post("/receipts", receipt("БУМАГА"), key="paper-1")
        self.assertEqual((out.status, out.json["code"]), (409, 54), out)
        self.set_printer("ready")
        # The register answers opens from its printer flags until the
        # printer is read again: the bridge reads it first.
        again = c.post("/receipts", receipt("БУМАГА"), key="paper-2")
        self.assertEqual(again.status, 201, again)
        self.assertEqual(self.receipts_by_name(), {"БУМАГА": [again.json["docNumber"]]})

    def test_text_feed_cut_and_the_control_tape(self):
        self.start_register()
        c = self.client(self.bridge())
        self.assertEqual(c.post("/receipts", receipt("ЛЕНТА"), key="tape-1").status, 201)
        before = len(self.paper_lines())
        r = c.post("/print/text", {"lines": ["ПРИВЕТ", {"text": "ЦЕНТР", "align": "center",
                                                        "bold": True, "font": 2}], "cut": True})
        self.assertEqual((r.status, r.json), (200, {"printed": True}), r)
        self.assertEqual(c.post("/print/feed", {"lines": 2}).status, 200)
        self.assertEqual(c.post("/print/cut", {}).status, 200)
        self.assertEqual(c.post("/control-tape", {}).status, 200)
        printed = [line.strip() for line in self.paper_lines()[before:] if line.strip()]
        self.assertEqual(printed[:3], ["ПРИВЕТ", "ЦЕНТР", "--- cut ---"])
        self.assertEqual(printed.count("--- cut ---"), 3)  # text, cut, the tape's end
        self.assertIn("КОНТРОЛЬНАЯ ЛЕНТА", printed)
        self.assertIn("ЛЕНТА", printed[printed.index("КОНТРОЛЬНАЯ ЛЕНТА"):])
        for path, body, message in [
            ("/print/text", {"lines": []}, "lines: must be a list of 1 to 100"),
            ("/print/text", {"lines": [{"text": "x", "align": "middle"}]},
             "lines[0].align: must be one of left, center, right"),
            ("/print/text", {"lines": ["€"]}, "lines[0].text: character 1 (U+20AC)"),
            ("/print/feed", {"lines": 0}, "lines: must be a whole number from 1 to 255"),
            ("/print/cut", {"now": True}, 'unknown field "now"'),
            ("/control-tape", {"start": 0}, "start: must be a whole number from 1"),
        ]:
            with self.subTest(path=path, body=body):
                r = c.post(path, body)
                self.assertEqual(r.status, 400, r)
                self.assertIn(message, r.json["message"])


class OutcomeTest(BridgeTestCase):
    def test_request_outcomes_health_metrics_and_kept_days(self):
        self.start_register()
        bridge = self.bridge()
        c = self.client(bridge)
        made = c.post("/receipts", receipt("ИСХОД"), key="outcome/1")
        refused = c.post("/receipts", {"items": [{"name": "X", "price": "1", "tax": 4}]},
                         key="outcome-2")
        r = c.get("/requests/outcome%2F1")
        self.assertEqual((r.status, r.json["state"], r.json["status"]), (200, "done", 201), r)
        self.assertEqual(r.json["answer"], made.json)
        r = c.get("/requests/outcome-2")
        self.assertEqual((r.json["status"], r.json["answer"]), (409, refused.json))
        self.assertEqual(c.get("/requests/never").json["name"], "REQUEST_NOT_FOUND")
        m = c.get("/metrics")
        self.assertEqual(metric(m, "fiscal_bridge_requests_total", code="201",
                                register="default", route="/receipts"), 1)
        self.assertEqual(metric(m, "fiscal_bridge_documents_today", register="default"), 1)
        self.assertEqual(metric(m, "fiscal_bridge_state_requests", register="default"), 2)
        self.assertEqual(metric(m, "fiscal_bridge_line_up", register="default"), 1)
        self.assertEqual(metric(m, "fiscal_bridge_paper_out", register="default"), 0)
        bridge.kill()

        # Rows of 40 and 10 days ago: the older one is dropped at the start.
        now = int(time.time())
        db = sqlite3.connect(self.state)
        with db:
            for key, age in (("old-40", 40), ("old-10", 10)):
                db.execute("INSERT INTO requests (key, digest, state, first_id, close_id, "
                           "close_command, last_doc_before, http_status, response, started, "
                           "finished) VALUES (?, 'd', 1, 1, 2, 22, 0, 201, '{}', ?, ?)",
                           (key, now - age * 86400, now - age * 86400))
        db.close()
        self.sim.terminate()
        bridge = self.bridge(None, "--keep-days", "30")
        c = self.client(bridge)
        self.assertEqual(c.get("/requests/old-40").status, 404)
        self.assertEqual(c.get("/requests/old-10").status, 200)
        self.assertEqual(c.get("/requests/outcome-2").status, 200)
        # No register: the health check and the list answer from what was seen.
        health = c.get("/health")
        self.assertEqual(health.json, {"status": "serving",
                                       "registers": [{"name": "default", "line": "down"}]})
        listed = c.get("/registers").json["registers"][0]
        self.assertEqual((listed["name"], listed["line"], listed["status"]),
                         ("default", "down", None))
        self.assertIn("cannot open", listed["lineError"])


class ShopTest(BridgeTestCase):
    def test_registers_are_listed_and_routed_by_name(self):
        dirs = self.start_shop(["till-1", "till-2"])
        self.shop = self.shop_bridge(dirs)
        c = self.client(self.shop)
        listed = c.get("/registers").json["registers"]
        self.assertEqual([(r["name"], r["serial"], r["line"]) for r in listed],
                         [("till-1", "0123456780", "up"), ("till-2", "0123456781", "up")])
        one = c.post("/registers/till-2/receipts", receipt("ВТОРАЯ"), key="shop-1")
        self.assertEqual(one.status, 201, one)
        self.assertEqual(self.receipts_by_name(dirs["till-2"]), {"ВТОРАЯ": [one.json["docNumber"]]})
        self.assertEqual(self.receipts_by_name(dirs["till-1"]), {})
        for path, status, name in [("/status", 404, "REGISTER_NOT_NAMED"),
                                   ("/registers/till-3/status", 404, "REGISTER_NOT_FOUND"),
                                   ("/registers/till-1/nothing", 404, "NOT_FOUND")]:
            with self.subTest(path=path):
                r = c.get(path)
                self.assertEqual((r.status, r.json["name"]), (status, name), r)
        # The same shop from a file of options.
        config = os.path.join(self.tmp, "bridge.toml")
        with open(config, "w") as f:
            f.write('line = ["one=%s", "two=%s"]\nstate = "%s"\npassword-file = "%s"\n'
                    'listen = "127.0.0.1:0"\n'
                    % (dirs["till-1"], dirs["till-2"], os.path.join(self.tmp, "other-states"),
                       self.password_file))
        self.shop.kill()
        configured = BridgeProcess([], None, None, "--config", config)
        self.addCleanup(configured.kill)
        names = [r["name"] for r in self.client(configured).get("/registers").json["registers"]]
        self.assertEqual(names, ["one", "two"])
        run = subprocess.run([BRIDGE, "--line", "a=" + dirs["till-1"], "--line", dirs["till-2"],
                              "--state", self.state, "--password-file", self.password_file],
                             capture_output=True, timeout=30)
        self.assertEqual(run.returncode, 2, run)
        self.assertIn(b"give each --line as NAME=PATH", run.stderr)


if __name__ == "__main__":
    sys.exit(run_tests(__doc__))
