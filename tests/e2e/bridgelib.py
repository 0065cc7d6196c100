"""Shared pieces of the bridge's end-to-end tests: a fiscal-bridge process in
front of a fiscal-sim, a small HTTP client on http.client, a relay on the
line between them that can watch, drop and act on frames, and the receipts
of the register's archive as fiscal-archive dump shows them.

The programs come from the environment CTest gives every end-to-end script:
FISCAL_BRIDGE and FISCAL_ARCHIVE.
"""

import http.client
import json
import os
import select
import signal
import subprocess
import threading
import time
import tty

from simlib import (
    ADMIN,
    ADMIN_PASSWORD,
    TIMEOUT,
    FiscalHost,
    SimTestCase,
    die_with_parent,
    send_all,
)

BRIDGE = os.environ.get("FISCAL_BRIDGE")
ARCHIVE = os.environ.get("FISCAL_ARCHIVE")

# Command codes the relays act on.
OPEN_RECEIPT, ADD_ELEMENT, CLOSE_RECEIPT = 21, 7, 22


class Reply:
    def __init__(self, status, headers, body):
        self.status = status
        self.headers = headers
        self.body = body
        self.json = json.loads(body) if body else None

    def __repr__(self):
        return "Reply(%d, %s)" % (self.status, self.body.decode("utf-8", "replace"))


class Client:
    """One HTTP/1.1 connection per request, as a POS that may be cut off
    would use them."""

    def __init__(self, port, token=None):
        self.port = port
        self.token = token

    def request(self, method, path, body=None, key=None, headers=None, raw=None, timeout=60):
        conn = http.client.HTTPConnection("127.0.0.1", self.port, timeout=timeout)
        try:
            h = dict(headers or {})
            if self.token:
                h.setdefault("Authorization", "Bearer " + self.token)
            if key is not None:
                h["Idempotency-Key"] = key
            data = raw if raw is not None else (
                json.dumps(body).encode() if body is not None else b"")
            if method == "POST":
                h.setdefault("Content-Type", "application/json")
            conn.request(method, path, body=data if method == "POST" else None, headers=h)
            r = conn.getresponse()
            return Reply(r.status, dict(r.getheaders()), r.read())
        finally:
            conn.close()

    def get(self, path, **kw):
        return self.request("GET", path, **kw)

    def post(self, path, body=None, **kw):
        return self.request("POST", path, body, **kw)


class BridgeProcess:
    """fiscal-bridge on a line, listening on a free loopback port."""

    def __init__(self, line, state, password_file, *args):
        self.proc = subprocess.Popen(
            [BRIDGE, "--line", line, "--state", state, "--password-file", password_file,
             "--listen", "127.0.0.1:0", "--timeout", "1000", "--retries", "3", *args],
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, preexec_fn=die_with_parent)
        self.stderr = b""
        line_text = self._first_line()
        prefix = "fiscal-bridge: listening on 127.0.0.1:"
        if not line_text.startswith(prefix):
            self.kill()
            raise AssertionError("bridge did not start: %r %r" % (line_text, self.stderr))
        self.port = int(line_text[len(prefix):])

    def _first_line(self):
        deadline = time.monotonic() + TIMEOUT + 30
        buf = b""
        while not buf.endswith(b"\n"):
            ready, _, _ = select.select([self.proc.stdout], [], [], max(deadline - time.monotonic(), 0))
            if not ready:
                return buf.decode()
            chunk = os.read(self.proc.stdout.fileno(), 1)
            if not chunk:
                return buf.decode()
            buf += chunk
        return buf.decode().rstrip("\n")

    def kill(self):
        """SIGKILL, as a crash or a pulled plug ends it."""
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGKILL)
        self._reap()

    def terminate(self):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
        self._reap()
        return self.proc.returncode

    def _reap(self):
        _, err = self.proc.communicate(timeout=TIMEOUT)
        self.stderr += err


class Relay:
    """A line of its own (a pseudo-terminal pair) in front of DIR/host: the
    bridge opens `path`, and every frame and byte passes through on_request
    (bridge to register) and on_answer (register to bridge), which return
    whether to pass it on."""

    def __init__(self, host_path, on_request=None, on_answer=None):
        self.on_request = on_request or (lambda piece: True)
        self.on_answer = on_answer or (lambda piece: True)
        self.master, self.slave = os.openpty()
        tty.setraw(self.slave)
        self.path = os.ttyname(self.slave)
        self.register = os.open(host_path, os.O_RDWR | os.O_NOCTTY)
        self.stop_read, self.stop_write = os.pipe()
        self.thread = threading.Thread(target=self._relay, daemon=True)
        self.thread.start()

    def close(self):
        if self.thread is None:
            return
        os.write(self.stop_write, b"x")
        self.thread.join(TIMEOUT)
        self.thread = None
        for fd in (self.master, self.slave, self.register, self.stop_read, self.stop_write):
            os.close(fd)

    def _relay(self):
        from lost_frame_test import FrameSplitter
        requests, answers = FrameSplitter(), FrameSplitter()
        while True:
            ready, _, _ = select.select([self.master, self.register, self.stop_read], [], [])
            if self.stop_read in ready:
                return
            if self.master in ready:
                try:
                    data = os.read(self.master, 4096)
                except OSError:
                    data = b""  # the bridge's end is closed for a moment
                for piece in requests.feed(data):
                    if self.on_request(piece):
                        send_all(self.register, piece)
            if self.register in ready:
                for piece in answers.feed(os.read(self.register, 4096)):
                    if self.on_answer(piece):
                        send_all(self.master, piece)


def command_of(piece):
    """The command of a request frame, or None for a lone byte."""
    return piece[3] if len(piece) > 5 and piece[0] == 0x04 else None


def receipt(name, price="12.50", quantity="2", cash=None):
    body = {"items": [{"name": name, "price": price, "quantity": quantity, "tax": 1}]}
    if cash is not None:
        body["payments"] = {"cash": cash}
    return body


def item_names(element):
    """The item names (11030) inside an archive element, recursively."""
    names = []
    for e in element.get("elements", []):
        if e["tag"] == 11030:
            names.append(e["text"])
        names.extend(item_names(e))
    return names


class BridgeTestCase(SimTestCase):
    """A test with a simulator prepared as the demo does (serial number,
    registration, open shift) and a bridge program."""

    def setUp(self):
        if not BRIDGE or not ARCHIVE:
            self.skipTest("FISCAL_BRIDGE and FISCAL_ARCHIVE not given")
        super().setUp()
        self.password_file = os.path.join(self.tmp, "password")
        with open(self.password_file, "w") as f:
            f.write(ADMIN_PASSWORD + "\n")
        self.state = os.path.join(self.tmp, "bridge.db")

    def start_register(self, open_shift=True):
        self.sim = self.start_simulator()
        host = self.host()
        host.ok(self, "set-serial", "0123456789")
        from simlib import REGISTRATION
        host.ok(self, *REGISTRATION)
        if open_shift:
            host.ok(self, "shift", "open")
        return host

    def bridge(self, line=None, *args):
        b = BridgeProcess(line or self.dir, self.state, self.password_file, *args)
        self.addCleanup(b.kill)
        return b

    def client(self, bridge, token=None):
        return Client(bridge.port, token)

    def relay(self, **hooks):
        r = Relay(self.sim.host_path, **hooks)
        self.addCleanup(r.close)
        return r

    def archive(self):
        """The stored documents, one dict each."""
        out = subprocess.run([ARCHIVE, "dump", self.dir], capture_output=True, timeout=60,
                             check=True)
        return [json.loads(line) for line in out.stdout.decode().splitlines() if line.strip()]

    def receipts_by_name(self):
        """Item name -> document numbers of the stored receipts holding it."""
        found = {}
        for doc in self.archive():
            if doc.get("doc") == "receipt":
                for name in set(item_names(doc)):
                    found.setdefault(name, []).append(doc["docNumber"])
        return found

    def device(self, client):
        r = client.get("/status")
        self.assertEqual(r.status, 200, r)
        return r.json


__all__ = ["ADMIN", "FiscalHost"]
