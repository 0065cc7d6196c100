"""Shared pieces of the bridge's end-to-end tests: a fiscal-bridge process in
front of a fiscal-sim, a small HTTP client on http.client, simlib's frame
relay on the line between them, and the receipts of the register's archive
as fiscal-archive dump shows them.

The programs come from the environment CTest gives every end-to-end script:
FISCAL_BRIDGE and FISCAL_ARCHIVE.
"""

import http.client
import json
import os
import select
import signal
import subprocess
import time

from simlib import (
    ADMIN,
    ADMIN_PASSWORD,
    REGISTRATION,
    TIMEOUT,
    FiscalHost,
    FrameRelay,
    SimTestCase,
    Simulator,
    die_with_parent,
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
        json_body = headers.get("Content-Type", "").startswith("application/json")
        self.json = json.loads(body) if body and json_body else None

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
        # line: one path, or a list of NAME=PATH for a bridge of several.
        # No state nor password file: args give them (--config).
        lines = [a for entry in ([line] if isinstance(line, str) else line)
                 for a in ("--line", entry)]
        files = ["--state", state, "--password-file", password_file,
                 "--listen", "127.0.0.1:0"] if state else []
        self.proc = subprocess.Popen(
            [BRIDGE, *lines, *files, "--timeout", "1000", "--retries", "3", *args],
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


def receipt(name, price="12.50", quantity="2", cash=None):
    body = {"items": [{"name": name, "price": price, "quantity": quantity, "tax": 1}]}
    if cash is not None:
        body["payments"] = {"cash": cash}
    return body


def write_private(path, text, mode=0o600):
    """A secret's file, as the bridge takes it: readable by its owner alone."""
    fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, mode)
    with os.fdopen(fd, "w") as f:
        f.write(text)
    os.chmod(path, mode)


def metric(reply, name, **labels):
    """The value of one sample of a /metrics answer (Prometheus text)."""
    want = name + ("{%s}" % ",".join('%s="%s"' % kv for kv in sorted(labels.items()))
                   if labels else "")
    for line in reply.body.decode().splitlines():
        if line.startswith(want + " "):
            return float(line.split()[-1])
    raise AssertionError("no sample %s in %s" % (want, reply.body.decode()))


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
        write_private(self.password_file, ADMIN_PASSWORD + "\n")
        self.state = os.path.join(self.tmp, "bridge.db")

    def start_register(self, open_shift=True):
        self.sim = self.start_simulator()
        host = self.host()
        host.ok(self, "set-serial", "0123456789")
        host.ok(self, *REGISTRATION)
        if open_shift:
            host.ok(self, "shift", "open")
        return host

    def start_shop(self, names):
        """A register for each name, each prepared as start_register does,
        with a serial number of its own; name -> its directory."""
        dirs = {}
        for n, name in enumerate(names):
            directory = os.path.join(self.tmp, name)
            self.addCleanup(Simulator(self.SIM, directory).close)
            host = FiscalHost(self.HOST, directory)
            for step in (["set-serial", "012345678%d" % n], REGISTRATION, ["shift", "open"]):
                host.ok(self, *step)
            dirs[name] = directory
        return dirs

    def shop_bridge(self, lines, *args):
        """One bridge for several registers: lines maps each name to its line."""
        b = BridgeProcess(["%s=%s" % kv for kv in lines.items()], os.path.join(self.tmp, "states"),
                          self.password_file, *args)
        self.addCleanup(b.kill)
        return b

    def bridge(self, line=None, *args):
        b = BridgeProcess(line or self.dir, self.state, self.password_file, *args)
        self.addCleanup(b.kill)
        return b

    def client(self, bridge, token=None):
        return Client(bridge.port, token)

    def relay(self, **hooks):
        r = FrameRelay(self.sim.host_path, **hooks)
        self.addCleanup(r.close)
        return r

    def archive(self, directory=None):
        """The stored documents, one dict each."""
        out = subprocess.run([ARCHIVE, "dump", directory or self.dir], capture_output=True,
                             timeout=60, check=True)
        return [json.loads(line) for line in out.stdout.decode().splitlines() if line.strip()]

    def receipts_by_name(self, directory=None):
        """Item name -> document numbers of the stored receipts holding it."""
        found = {}
        for doc in self.archive(directory):
            if doc.get("doc") == "receipt":
                for name in set(item_names(doc)):
                    found.setdefault(name, []).append(doc["docNumber"])
        return found

    def device(self, client):
        r = client.get("/status")
        self.assertEqual(r.status, 200, r)
        return r.json


__all__ = ["ADMIN", "FiscalHost"]
