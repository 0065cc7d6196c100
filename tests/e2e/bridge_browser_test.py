#!/usr/bin/env python3
"""End-to-end test of fiscal-bridge from a web page in headless Chromium: a
page served from another origin, on the bridge's allow-list, makes a
receipt with fetch() (a preflighted request with its Idempotency-Key, and
its retry), and its text/plain POST of an X-report (a "simple" request,
which a browser sends without asking first) is refused with 415. A page
from an origin not on the list can neither read nor print: its requests
are refused, no-cors ones too. The archive holds the one receipt; the
paper holds no X-report.
Exits with 77 (skipped) when no Chromium is installed.

Usage: bridge_browser_test.py PATH-TO-fiscal-sim PATH-TO-fiscal-host
(fiscal-bridge and fiscal-archive in FISCAL_BRIDGE and FISCAL_ARCHIVE)
"""

import html
import http.server
import json
import os
import shutil
import subprocess
import sys
import tempfile
import threading

from bridgelib import BridgeTestCase
from paper_page_test import find_browser
from simlib import die_with_parent, run_tests

SKIPPED = 77

# The page's script; BRIDGE is the bridge's address. What it finds goes
# into <pre id="out"> for --dump-dom.
SCRIPT = """
const bridge = BRIDGE;
async function call(path, init) {
  try {
    const r = await fetch(bridge + path, init);
    return {status: r.status, replayed: r.headers.get("Idempotent-Replayed"),
            body: await r.text()};
  } catch (e) {
    return {error: String(e)};
  }
}
// A POS's document request: a new key per document, the same for a retry.
async function documentRequest(path, body, key) {
  const init = {method: "POST", body: JSON.stringify(body),
                headers: {"Content-Type": "application/json", "Idempotency-Key": key}};
  let answer;
  for (let i = 0; i < 5; i++) {
    answer = await call(path, init);
    if (answer.status === 201 || (answer.status >= 400 && answer.status < 500)) break;
  }
  return answer;
}
async function run() {
  const out = {};
  const sale = {items: [{name: "ХЛЕБ", price: "12.50", quantity: "2", tax: 1}],
                payments: {cash: "50.00"}};
  if (MAKES_RECEIPT) {
    out.receipt = await documentRequest("/receipts", sale, "browser-sale-1");
    out.retry = await documentRequest("/receipts", sale, "browser-sale-1");
    out.status = await call("/status", {});
  }
  out.plain = await call("/reports", {method: "POST", headers: {"Content-Type": "text/plain"},
                                      body: '{"kind": "x"}'});
  out.blind = await call("/reports", {method: "POST", mode: "no-cors",
                                      headers: {"Content-Type": "text/plain"},
                                      body: '{"kind": "x"}'});
  document.getElementById("out").textContent = JSON.stringify(out);
}
run();
"""


class PageServer:
    """The web POS's own server: serves its one page on another port."""

    def __init__(self, page):
        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                body = page().encode()
                self.send_response(200)
                self.send_header("Content-Type", "text/html; charset=utf-8")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def log_message(self, *args):
                pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.port = self.server.server_address[1]
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()

    def close(self):
        self.server.shutdown()
        self.server.server_close()


class BrowserTest(BridgeTestCase):
    BROWSER = None

    def page_results(self, url):
        """What the page found, after Chromium ran it to its end."""
        profile = tempfile.mkdtemp(prefix="bridge-browser-")
        self.addCleanup(shutil.rmtree, profile, True)
        command = [self.BROWSER, "--headless", "--disable-gpu", "--disable-quic",
                   "--no-first-run", "--disable-background-networking",
                   "--disable-component-update", "--disable-sync", "--user-data-dir=" + profile]
        # Chromium refuses to run as root inside its sandbox.
        if os.geteuid() == 0:
            command.append("--no-sandbox")
        # Virtual time waits for the page's requests before the dump.
        command += ["--virtual-time-budget=30000", "--dump-dom", url]
        done = subprocess.run(command, capture_output=True, timeout=120,
                              preexec_fn=die_with_parent)
        self.assertEqual(done.returncode, 0, done.stderr.decode(errors="replace"))
        dom = done.stdout.decode()
        start = dom.index('<pre id="out">') + len('<pre id="out">')
        return json.loads(html.unescape(dom[start:dom.index("</pre>", start)]))

    def test_a_page_of_another_origin_makes_a_receipt_and_prints_nothing_else(self):
        self.start_register()
        pages = {}
        server = PageServer(lambda: pages["html"])
        self.addCleanup(server.close)
        allowed = "http://127.0.0.1:%d" % server.port
        bridge = self.bridge(None, "--allow-origin", allowed)
        address = "http://127.0.0.1:%d" % bridge.port

        def page(makes_receipt):
            script = SCRIPT.replace("BRIDGE", json.dumps(address)).replace(
                "MAKES_RECEIPT", "true" if makes_receipt else "false")
            pages["html"] = ('<!doctype html><meta charset="utf-8"><pre id="out"></pre>'
                             "<script>%s</script>" % script)

        page(True)
        out = self.page_results(allowed + "/pos")
        self.assertEqual(out["receipt"]["status"], 201, out)
        receipt = json.loads(out["receipt"]["body"])
        self.assertEqual((receipt["total"], receipt["change"]), ("25.00", "25.00"))
        self.assertEqual(out["retry"]["status"], 201, out)
        self.assertEqual(out["retry"]["replayed"], "true")
        self.assertEqual(json.loads(out["retry"]["body"]), receipt)
        self.assertEqual(out["status"]["status"], 200, out)
        self.assertEqual(out["plain"]["status"], 415, out)
        self.assertIn("application/json", json.loads(out["plain"]["body"])["message"])

        # localhost is another origin than 127.0.0.1, and not on the list.
        page(False)
        other = self.page_results("http://localhost:%d/pos" % server.port)
        self.assertIn("error", other["plain"], other)  # refused, and unreadable to it
        self.assertEqual(self.receipts_by_name(), {"ХЛЕБ": [receipt["docNumber"]]})
        self.assertNotIn("X-Отчет", self.paper_lines())


if __name__ == "__main__":
    browser = find_browser()
    if browser is None:
        print("skipped: no chromium on PATH (scripts/setup installs it)")
        sys.exit(SKIPPED)
    BrowserTest.BROWSER = browser
    sys.exit(run_tests(__doc__))
