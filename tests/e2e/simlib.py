"""Shared pieces of the end-to-end tests: a fiscal-sim process on a
directory, and the POS end of its host line speaking frames.
"""

import ctypes
import json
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
import tty
import unittest

# Seconds for any one step; never reached when all is well, even on two busy
# cores at the lowest priority (CI runs these beside other work).
TIMEOUT = 60.0

INITIAL_ANSWER = bytes.fromhex("04050011000000006226")
VERSION = bytes.fromhex("000009")

# The administrator, cashier 20, and the password the build gave it.
ADMIN = "20"
ADMIN_PASSWORD = os.environ.get("FISCAL_ADMIN_PASSWORD", "30")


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


def send_all(fd, data):
    while data:
        data = data[os.write(fd, data):]


class FrameSplitter:
    """Cuts a byte stream into frames (04, LEN, body, CRC) and single bytes
    outside frames."""

    def __init__(self):
        self.buf = b""

    def feed(self, data):
        self.buf += data
        pieces = []
        while self.buf:
            if self.buf[0] != 0x04:
                pieces.append(self.buf[:1])
                self.buf = self.buf[1:]
                continue
            if len(self.buf) < 3:
                break
            end = 3 + struct.unpack_from("<H", self.buf, 1)[0] + 2
            if len(self.buf) < end:
                break
            pieces.append(self.buf[:end])
            self.buf = self.buf[end:]
        return pieces


def command_of(piece):
    """The command of a request frame, or None for a lone byte."""
    return piece[3] if len(piece) > 5 and piece[0] == 0x04 else None


class FrameRelay:
    """A line of its own (a pseudo-terminal pair) in front of DIR/host: a POS
    opens `path`, and every frame and byte passes through on_request (POS to
    register) and on_answer (register to POS), which return whether to pass
    it on. The slave end is held open, so the POS may open and close its side
    freely."""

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
        """Ends the relay; its end of the host line is closed too, so that
        later requests on the line are answered to their own sender."""
        if self.thread is None:
            return
        os.write(self.stop_write, b"x")
        self.thread.join(TIMEOUT)
        self.thread = None
        for fd in (self.master, self.slave, self.register, self.stop_read, self.stop_write):
            os.close(fd)

    def _relay(self):
        requests, answers = FrameSplitter(), FrameSplitter()
        while True:
            ready, _, _ = select.select([self.master, self.register, self.stop_read], [], [])
            if self.stop_read in ready:
                return
            if self.master in ready:
                try:
                    data = os.read(self.master, 4096)
                except OSError:
                    data = b""  # the POS's end is closed for a moment
                for piece in requests.feed(data):
                    if self.on_request(piece):
                        send_all(self.register, piece)
            if self.register in ready:
                for piece in answers.feed(os.read(self.register, 4096)):
                    if self.on_answer(piece):
                        send_all(self.master, piece)


class FrameLoser:
    """Relay hooks that drop requests with `command` (what="request") or the
    answers from the first such request on (what="answer"), `count` of them,
    then pass everything; `lost` holds what was dropped."""

    def __init__(self, command, what, count=1):
        self.command = command
        self.what = what
        self.count = count
        self.lost = []
        self.armed = False

    def on_request(self, piece):
        if command_of(piece) == self.command and len(self.lost) < self.count:
            if self.what == "request":
                self.lost.append(piece)
                return False
            self.armed = True
        return True

    def on_answer(self, piece):
        if self.armed and piece[0] == 0x04 and len(self.lost) < self.count:
            self.lost.append(piece)
            return False
        return True


def squeezed(text):
    """The text with each run of white space made one space."""
    return " ".join(text.split())


# Lines with which the sanitizers report a fault in a program they watch.
SANITIZER_REPORTS = ("ERROR: LeakSanitizer", "ERROR: AddressSanitizer", "runtime error:",
                     "WARNING: ThreadSanitizer")


def leaks_checked():
    """Whether the programs are sanitizer builds whose leaks are checked at
    exit (the asan preset's tests ask for that)."""
    return "detect_leaks=1" in os.environ.get("ASAN_OPTIONS", "")


def die_with_parent():
    # The simulator must not outlive this driver, however the driver ends.
    libc = ctypes.CDLL(None, use_errno=True)
    PR_SET_PDEATHSIG = 1
    libc.prctl(PR_SET_PDEATHSIG, signal.SIGKILL)


class Simulator:
    """One fiscal-sim process on DIR, ended (and waited for) by close();
    env adds to its environment."""

    def __init__(self, sim, directory, *args, env=None):
        self.directory = directory
        self.lines = []
        self.proc = subprocess.Popen(
            [sim, directory, *args],
            stdout=subprocess.PIPE,
            stderr=subprocess.STDOUT,
            env=dict(os.environ, **(env or {})),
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
        """SIGTERM; returns the exit status. Fails when a sanitizer reported
        a fault, or when the simulator did not end through its teardown
        where leaks are checked (only that runs the leak check)."""
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            try:
                status = self.proc.wait(TIMEOUT)
            finally:
                self.close()
            if leaks_checked() and status != 128 + signal.SIGTERM:
                raise AssertionError("simulator ended with %d, not through its teardown: "
                                     "no leak check ran" % status)
            return status
        self.close()
        return self.proc.returncode

    def close(self):
        """Ends the simulator (SIGTERM, then SIGKILL if it stays) and fails
        when a sanitizer reported a fault in it."""
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(TIMEOUT)
            except subprocess.TimeoutExpired:
                self.proc.kill()
        self.proc.wait()
        if self.proc.stdout.closed:
            return
        self._reader.join(TIMEOUT)
        self.proc.stdout.close()
        reports = [line for line in self.lines
                   if any(r.encode() in line for r in SANITIZER_REPORTS)]
        if reports:
            raise AssertionError("the simulator's sanitizer reported:\n%s"
                                 % b"".join(self.lines).decode("utf-8", "replace"))


class Pos:
    """The POS end of DIR/host."""

    def __init__(self, path):
        # No terminal set-up on purpose: the line must already be raw.
        self.fd = os.open(path, os.O_RDWR | os.O_NOCTTY)

    def close(self):
        os.close(self.fd)

    def send(self, data):
        send_all(self.fd, data)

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


class HostRun:
    """One fiscal-host run: its exit status, its answers (the --json
    objects, parsed), and what it wrote to standard error."""

    def __init__(self, completed):
        self.returncode = completed.returncode
        self.stderr = completed.stderr.decode("utf-8", "replace")
        self.answers = [json.loads(line) for line in completed.stdout.decode().splitlines()]

    def last(self):
        return self.answers[-1]

    def __repr__(self):
        return "HostRun(%d, %r, %r)" % (self.returncode, self.answers, self.stderr)


class FiscalHost:
    """fiscal-host on one port with --json; the administrator's password
    travels in the environment, as a POS would keep it off the command line."""

    def __init__(self, program, port):
        self.program = program
        self.port = port

    def run(self, *args, options=()):
        """The command line args after the global options, and options."""
        command = [self.program, "--port", self.port, "--json", "--cashier", ADMIN, *options]
        env = dict(os.environ, FISCAL_HOST_PASSWORD=ADMIN_PASSWORD)
        completed = subprocess.run(
            command + list(args),
            capture_output=True,
            env=env,
            timeout=60,
            preexec_fn=die_with_parent,
        )
        return HostRun(completed)

    def ok(self, test, *args, **kwargs):
        """Runs and asserts that every answer was 0; returns the answers."""
        run = self.run(*args, **kwargs)
        test.assertEqual(run.returncode, 0, run)
        return run.answers


# A register set up the way the demo does it: serial number, registration
# with two tax rates, an open shift.
SERIAL = "0123456789"
INN = "7700000000"
REGNUM = "0000000001001234"
REGISTRATION = [
    "register", "--inn", INN, "--regnum", REGNUM,
    "--text1", 'ООО "Ромашка"', "--text2", "Москва", "--text3", "Магазин 1",
    "--tax", "1:vat20:20.00:НДС 20%", "--tax", "2:none:0:БЕЗ НДС",
]


class SimTestCase(unittest.TestCase):
    """A test on a fresh directory; SIM is the fiscal-sim program, HOST
    fiscal-host and ARCHIVE fiscal-archive (None when not given)."""

    SIM = None
    HOST = None
    ARCHIVE = None

    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="fiscal-sim-e2e-")
        self.addCleanup(shutil.rmtree, self.tmp, True)
        # The simulator makes the directory itself.
        self.dir = os.path.join(self.tmp, "register")

    def path(self, name):
        return os.path.join(self.dir, name)

    def start_simulator(self, *args, env=None):
        """The simulator alone, for tests that drive it through fiscal-host."""
        sim = Simulator(self.SIM, self.dir, *args, env=env)
        self.addCleanup(sim.close)
        return sim

    def start(self, *args):
        sim = self.start_simulator(*args)
        pos = Pos(sim.host_path)
        self.addCleanup(pos.close)
        return sim, pos

    def host(self, port=None):
        """fiscal-host on the simulator's directory, or on another port."""
        if self.HOST is None:
            self.skipTest("fiscal-host not given")
        return FiscalHost(self.HOST, port or self.dir)

    def archive_tool(self, *args):
        """fiscal-archive with args: (exit status, standard output)."""
        if self.ARCHIVE is None:
            self.skipTest("fiscal-archive not given")
        completed = subprocess.run(
            [self.ARCHIVE, *args], capture_output=True, timeout=60, preexec_fn=die_with_parent
        )
        return completed.returncode, completed.stdout.decode("utf-8", "replace")

    def prepare_register(self, host):
        """Serial number, registration and an open shift, as the demo makes
        them; returns the close answers of the registration and the shift."""
        host.ok(self, "set-serial", SERIAL)
        registration = host.ok(self, *REGISTRATION)[-1]
        shift = host.ok(self, "shift", "open")[-1]
        return registration, shift

    def paper_lines(self):
        """The roll, each line with its runs of spaces made one."""
        text = read_file(self.path("paper.txt")).decode("utf-8")
        return [squeezed(line) for line in text.splitlines()]

    def run_service(self, *args):
        return subprocess.run(
            [self.SIM, self.dir, *args],
            capture_output=True,
            timeout=TIMEOUT,
            preexec_fn=die_with_parent,
        )


def run_tests(doc):
    """unittest.main for a script whose first argument is fiscal-sim and
    whose optional further ones are fiscal-host and fiscal-archive, in that
    order; the rest goes to unittest."""
    if len(sys.argv) < 2:
        print(doc, file=sys.stderr)
        return 2
    SimTestCase.SIM = os.path.abspath(sys.argv[1])
    rest = sys.argv[2:]
    for name, attribute in (("fiscal-host", "HOST"), ("fiscal-archive", "ARCHIVE")):
        if not (rest and os.path.basename(rest[0]).startswith(name)):
            continue
        if not (os.path.isfile(rest[0]) and os.access(rest[0], os.X_OK)):
            print(f"{rest[0]}: not built", file=sys.stderr)
            return 2
        setattr(SimTestCase, attribute, os.path.abspath(rest.pop(0)))
    result = unittest.main(argv=[sys.argv[0], "-v"] + rest, exit=False).result
    return 0 if result.wasSuccessful() else 1
