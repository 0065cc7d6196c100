"""Shared pieces of the end-to-end tests: a fiscal-sim process on a
directory, and the POS end of its host line speaking frames.
"""

import ctypes
import os
import select
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import threading
import time
import unittest

TIMEOUT = 10.0  # seconds for any one step; never reached when all is well

INITIAL_ANSWER = bytes.fromhex("04050011000000006226")
VERSION = bytes.fromhex("000009")


def crc16(data):
    """CRC-16 of the frames: polynomial 0x1021, initial 0xFFFF, not reflected."""
    crc = 0xFFFF
    for b in data:
        crc ^= b << 8
        for _ in range(8):
            crc = ((crc << 1) ^ 0x1021) if crc & 0x8000 else (crc << 1)
            crc &= 0xFFFF
    return crc


def frame(body):
    length = struct.pack("<H", len(body))
    return b"\x04" + length + body + struct.pack("<H", crc16(length + body))


def request(command, tid, payload=b""):
    return frame(bytes([command]) + struct.pack("<I", tid) + payload)


def die_with_parent():
    # The simulator must not outlive this driver, however the driver ends.
    libc = ctypes.CDLL(None, use_errno=True)
    PR_SET_PDEATHSIG = 1
    libc.prctl(PR_SET_PDEATHSIG, signal.SIGKILL)


class Simulator:
    """One fiscal-sim process on DIR, ended (and waited for) by close()."""

    def __init__(self, sim, directory, *args):
        self.directory = directory
        self.lines = []
        self.proc = subprocess.Popen(
            [sim, directory, *args],
            stdout=subprocess.PIPE,
            stderr=subprocess.STDOUT,
            preexec_fn=die_with_parent,
        )
        self._reader = threading.Thread(target=self._collect, daemon=True)
        try:
            self.host_path = self._await_host_line()
        except BaseException:
            self.proc.kill()
            self.proc.wait()
            raise
        self._reader.start()

    def _await_host_line(self):
        deadline = time.monotonic() + TIMEOUT
        buf = b""
        while b"\n" not in buf:
            left = deadline - time.monotonic()
            ready, _, _ = select.select([self.proc.stdout], [], [], max(left, 0))
            if not ready:
                raise AssertionError("no host line announced; output: %r" % buf)
            chunk = os.read(self.proc.stdout.fileno(), 1)
            if not chunk:
                raise AssertionError("simulator ended early; output: %r" % buf)
            buf += chunk
        line = buf.decode().rstrip("\n")
        prefix = "fiscal-sim: host line "
        if not line.startswith(prefix):
            raise AssertionError("unexpected first line %r" % line)
        return line[len(prefix):]

    def _collect(self):
        for line in self.proc.stdout:
            self.lines.append(line)

    def terminate(self):
        """SIGTERM; returns the exit status."""
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
        try:
            return self.proc.wait(TIMEOUT)
        finally:
            self.close()

    def close(self):
        if self.proc.poll() is None:
            self.proc.kill()
        self.proc.wait()
        self._reader.join(TIMEOUT)
        self.proc.stdout.close()


class Pos:
    """The POS end of DIR/host."""

    def __init__(self, path):
        # No terminal set-up on purpose: the line must already be raw.
        self.fd = os.open(path, os.O_RDWR | os.O_NOCTTY)

    def close(self):
        os.close(self.fd)

    def send(self, data):
        while data:
            data = data[os.write(self.fd, data):]

    def read(self, n):
        out = b""
        deadline = time.monotonic() + TIMEOUT
        while len(out) < n:
            left = deadline - time.monotonic()
            ready, _, _ = select.select([self.fd], [], [], max(left, 0))
            if not ready:
                raise AssertionError("answer cut short: %s" % out.hex())
            out += os.read(self.fd, n - len(out))
        return out

    def answer(self):
        """One answer frame: (code, id, data), its CRC checked."""
        head = self.read(3)
        assert head[0] == 0x04, head.hex()
        length = struct.unpack_from("<H", head, 1)[0]
        rest = self.read(length + 2)
        body = rest[:length]
        assert struct.unpack_from("<H", rest, length)[0] == crc16(head[1:3] + body), rest.hex()
        if length == 1:
            return body[0], 0, b""
        return body[0], struct.unpack_from("<I", body, 1)[0], body[5:]

    def call(self, command, tid, payload=b""):
        self.send(request(command, tid, payload))
        return self.answer()


def read_file(path):
    with open(path, "rb") as f:
        return f.read()


class SimTestCase(unittest.TestCase):
    """A test on a fresh directory; SIM is the fiscal-sim program."""

    SIM = None

    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="fiscal-sim-e2e-")
        self.addCleanup(shutil.rmtree, self.tmp, True)
        # The simulator makes the directory itself.
        self.dir = os.path.join(self.tmp, "register")

    def path(self, name):
        return os.path.join(self.dir, name)

    def start(self, *args):
        sim = Simulator(self.SIM, self.dir, *args)
        self.addCleanup(sim.close)
        pos = Pos(sim.host_path)
        self.addCleanup(pos.close)
        return sim, pos

    def run_service(self, *args):
        return subprocess.run(
            [self.SIM, self.dir, *args],
            capture_output=True,
            timeout=TIMEOUT,
            preexec_fn=die_with_parent,
        )


def run_tests(doc):
    """unittest.main for a script whose first argument is fiscal-sim."""
    if len(sys.argv) < 2:
        print(doc, file=sys.stderr)
        return 2
    SimTestCase.SIM = os.path.abspath(sys.argv[1])
    result = unittest.main(argv=[sys.argv[0], "-v"] + sys.argv[2:], exit=False).result
    return 0 if result.wasSuccessful() else 1
