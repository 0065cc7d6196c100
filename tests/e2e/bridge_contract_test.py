#!/usr/bin/env python3
"""The bridge's answers against its OpenAPI document: a whole day on the
simulated register through every route, with the refusals a POS and a
browser meet, each answer kept and then validated by a JSON Schema
validator (Ajv, tests/e2e/contract/validate.mjs), which fails on a status,
a content type or a field the document does not declare. And a client
written against the types openapi-typescript makes of the document
type-checks a whole day under tsc --strict (tests/e2e/contract/day.ts).
Exits with 77 (skipped) when the contract tools are not installed
(scripts/setup installs them).

Usage: bridge_contract_test.py PATH-TO-fiscal-sim PATH-TO-fiscal-host
(fiscal-bridge and fiscal-archive in FISCAL_BRIDGE and FISCAL_ARCHIVE, the
document in FISCAL_OPENAPI)
"""

import json
import os
import shutil
import subprocess
import sys

from bridgelib import BridgeTestCase, Client, write_private
from simlib import run_tests

OPENAPI = os.environ.get("FISCAL_OPENAPI")
CONTRACT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "contract")
MODULES = os.path.join(CONTRACT, "node_modules")
SKIPPED = 77
TOKEN = "contract-token-0123456789"
ORIGIN = "http://pos.example"


class Recording(Client):
    """A client that keeps every answer it gets."""

    def __init__(self, port, token, kept):
        super().__init__(port, token)
        self.kept = kept

    def request(self, method, path, *args, **kw):
        r = super().request(method, path, *args, **kw)
        self.kept.append({"method": method, "path": path, "status": r.status,
                          "contentType": r.headers.get("Content-Type", ""),
                          "body": r.body.decode("utf-8")})
        return r


class ContractTest(BridgeTestCase):
    def node(self, *args):
        return subprocess.run(["node", *args], capture_output=True, timeout=300, cwd=CONTRACT)

    def test_every_answer_of_a_day_is_declared(self):
        self.start_register(open_shift=False)
        token = os.path.join(self.tmp, "token")
        write_private(token, TOKEN)
        bridge = self.bridge(None, "--token-file", token, "--allow-origin", ORIGIN)
        kept = []
        c = Recording(bridge.port, TOKEN, kept)
        item = {"name": "ХЛЕБ", "price": "12.50", "quantity": "2", "tax": 1}
        for method, path, body, key in [
            ("GET", "/health", None, None),
            ("GET", "/registers", None, None),
            ("GET", "/status", None, None),
            ("GET", "/identity", None, None),
            ("POST", "/shifts/open", {"cashierName": "Иванова"}, "c-open"),
            ("POST", "/shifts/open", {"cashierName": "Иванова"}, "c-open"),  # replayed
            ("POST", "/shifts/open", {}, "c-open-again"),  # 409: the shift is open
            ("POST", "/receipts", {"items": [item, {"line": "Спасибо"}],
                                   "payments": {"cash": "50"}}, "c-sale"),
            ("POST", "/receipts", {"items": [dict(item, section=2)],
                                   "payments": {"electronic": "25.00"}}, "c-card"),
            ("POST", "/receipts", {"operation": "sale-return", "items": [item]}, "c-return"),
            ("POST", "/receipts", {"items": [dict(item, tax=4)]}, "c-refused"),
            ("POST", "/receipts", {"items": []}, "c-bad"),
            ("POST", "/receipts", {"items": [item]}, None),
            ("POST", "/receipts", {"items": [item], "payments": {"cash": "1"}}, "c-sale"),  # 422
            ("POST", "/cash/deposits", {"amount": 500}, "c-deposit"),
            ("POST", "/cash/withdrawals", {"amount": "100.00"}, "c-withdrawal"),
            ("GET", "/counters/shift", None, None),
            ("GET", "/counters/registration", None, None),
            ("GET", "/counters/gross", None, None),
            ("GET", "/counters/sections", None, None),
            ("POST", "/reports", {"kind": "x"}, None),
            ("POST", "/reports", {"kind": "x-sections"}, None),
            ("POST", "/reports", {"kind": "period", "from": "2020-01-01", "to": "2099-12-31"},
             None),
            ("POST", "/copies", {"docNumber": 3}, None),
            ("POST", "/copies", {"docNumber": 999}, None),  # 409: no such document
            ("POST", "/control-tape", {}, None),
            ("POST", "/print/text", {"lines": ["Спасибо", {"text": "ДО ВСТРЕЧИ",
                                                          "align": "center", "bold": True}]},
             None),
            ("POST", "/print/feed", {"lines": 2}, None),
            ("POST", "/print/cut", {}, None),
            ("GET", "/requests/c-sale", None, None),
            ("GET", "/requests/c-refused", None, None),
            ("GET", "/requests/never-made", None, None),
            ("GET", "/registers/default/status", None, None),
            ("POST", "/registers/default/receipts", {"items": [item]}, "c-named"),
            ("GET", "/registers/other/status", None, None),
            ("POST", "/shifts/close", {}, "c-close"),
            ("POST", "/reports", {"kind": "shift-range", "first": 1, "last": 1}, None),
            ("GET", "/metrics", None, None),
            ("GET", "/openapi.json", None, None),
        ]:
            r = c.request(method, path, body=body, key=key)
            self.assertLess(r.status, 500, r)
        # The refusals before a route: another Host, another origin, no
        # token, another media type, too large a body; and a preflight.
        for headers, raw in [({"Host": "rebound.example:%d" % bridge.port}, b"{}"),
                             ({"Origin": "http://evil.example"}, b"{}"),
                             ({"Authorization": "Basic eDp5"}, b"{}"),
                             ({"Content-Type": "text/plain"}, b'{"kind": "x"}'),
                             ({}, b'{"kind": "' + b"x" * (1 << 20) + b'"}'),
                             ({}, b'{"kind": "\xff"}')]:
            c.request("POST", "/reports", headers=headers, raw=raw)
        c.request("OPTIONS", "/receipts", headers={
            "Origin": ORIGIN, "Access-Control-Request-Method": "POST",
            "Access-Control-Request-Headers": "content-type,idempotency-key"})
        statuses = {a["status"] for a in kept}
        self.assertTrue({200, 201, 204, 400, 401, 403, 404, 409, 413, 415, 421, 422}
                        <= statuses, [(a["path"], a["status"]) for a in kept[-8:]])

        answers = os.path.join(self.tmp, "answers.json")
        with open(answers, "w") as f:
            json.dump(kept, f)
        run = self.node("validate.mjs", OPENAPI, answers)
        out = (run.stdout + run.stderr).decode()
        print(out.splitlines()[0] if out else "", file=sys.stderr)
        self.assertEqual(run.returncode, 0, out)

    def test_a_typed_client_of_the_document_checks_a_day(self):
        work = os.path.join(self.tmp, "client")
        os.mkdir(work)
        shutil.copy(os.path.join(CONTRACT, "day.ts"), work)
        bin_dir = os.path.join(MODULES, ".bin")
        made = subprocess.run([os.path.join(bin_dir, "openapi-typescript"), OPENAPI, "-o",
                               os.path.join(work, "api.d.ts")], capture_output=True,
                              timeout=300)
        self.assertEqual(made.returncode, 0, made.stderr.decode())
        checked = subprocess.run(
            [os.path.join(bin_dir, "tsc"), "--strict", "--noEmit", "--target", "es2022",
             "--module", "es2022", "--moduleResolution", "bundler", "--lib", "es2022,dom",
             os.path.join(work, "day.ts")], capture_output=True, timeout=300)
        self.assertEqual(checked.returncode, 0, (checked.stdout + checked.stderr).decode())


if __name__ == "__main__":
    if not shutil.which("node") or not os.path.isdir(MODULES):
        print("skipped: no node, or no %s (scripts/setup installs them)" % MODULES)
        sys.exit(SKIPPED)
    sys.exit(run_tests(__doc__))
