#!/usr/bin/env python3
"""The bridge's OpenAPI document: it is what docs/openapi.py writes, the npm
linter (redocly, installed by scripts/setup) finds no problem in it, it
names exactly the routes the server has (fiscal-bridge --routes lists the
table the server is made from), the server serves it, and each route it
names is served.

Usage: bridge_openapi_test.py PATH-TO-fiscal-sim PATH-TO-fiscal-host
(fiscal-bridge in FISCAL_BRIDGE, the document in FISCAL_OPENAPI)
"""

import json
import os
import shutil
import subprocess
import sys

from bridgelib import BRIDGE, BridgeTestCase
from simlib import run_tests

OPENAPI = os.environ.get("FISCAL_OPENAPI")
METHODS = {"get", "post", "put", "patch", "delete"}


def documented():
    with open(OPENAPI) as f:
        doc = json.load(f)
    return doc, {(m.upper(), path) for path, item in doc["paths"].items() for m in item
                 if m in METHODS}


class OpenApiTest(BridgeTestCase):
    def test_the_document_is_what_its_generator_writes(self):
        written = os.path.join(self.tmp, "openapi.json")
        generator = os.path.join(os.path.dirname(OPENAPI), "openapi.py")
        subprocess.run([sys.executable, generator, written], check=True, timeout=60)
        with open(written) as a, open(OPENAPI) as b:
            self.assertEqual(a.read(), b.read(), "run docs/openapi.py")

    def test_the_linter_finds_nothing(self):
        redocly = shutil.which("redocly")
        self.assertIsNotNone(redocly, "redocly is not installed: run scripts/setup")
        env = dict(os.environ, REDOCLY_TELEMETRY="off", REDOCLY_SUPPRESS_UPDATE_NOTICE="true")
        run = subprocess.run([redocly, "lint", "--format", "stylish", OPENAPI],
                             capture_output=True, timeout=120, env=env)
        out = (run.stdout + run.stderr).decode()
        self.assertEqual(run.returncode, 0, out)
        # Warnings leave the status 0 and are counted in a "You have" line.
        self.assertIn("Your API description is valid", out)
        self.assertNotIn("You have", out)

    def test_the_document_names_every_route_and_no_other(self):
        listed = subprocess.run([BRIDGE, "--routes"], capture_output=True, timeout=30, check=True)
        served = {tuple(line.split(" ", 1)) for line in listed.stdout.decode().splitlines()}
        doc, named = documented()
        self.assertEqual(served, named)

        bridge = self.bridge()  # no register: the routes answer all the same
        c = self.client(bridge)
        self.assertEqual(c.get("/openapi.json").json, doc)
        for method, path in sorted(named):
            with self.subTest(route=(method, path)):
                concrete = path.replace("{name}", "default").replace("{key}", "k")
                r = c.request(method, concrete, body={} if method == "POST" else None, key="k")
                # A request never made is not found; every route is there.
                self.assertNotIn(r.status, (405,), r)
                if r.status == 404:
                    self.assertEqual(r.json["name"], "REQUEST_NOT_FOUND", r)
        self.assertEqual(c.get("/receipt").status, 404)
        self.assertEqual(c.request("DELETE", "/receipts").status, 405)


if __name__ == "__main__":
    sys.exit(run_tests(__doc__))
