"""The emulated board for the board tests: scripts/board-run on a directory,
its root shell on DIR/root.sock, the POS through fiscal-host over DIR/host,
and the card and the identity memory read on the host."""

import json
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SKIP = 77
CARD_OFFSET = 1 << 20
CARD_BYTES = 4 << 30  # scripts/board-run's card
ARCHIVE_FILE = "V0XD24TX"   # src/storage/sd_card.h
COUNTER_STORE = "STORAGE.INT"  # src/storage/counter_store.h

# A greeting: the serial-number line, then the date and time without seconds.
GREETING = re.compile(r"^\s*(ЗН \d{10}|НЕ УСТАНОВЛЕН ЗАВОДСКОЙ НОМЕР)\s*\n\s*\d\d\.\d\d\.\d{4} \d\d:\d\d\s*$",
                      re.M)


PREFIX = ""  # the test's name, for lines of two tests side by side

# Every wait below is for what a board does in about a minute to its greeting
# on two idle cores, times this: CI runs the board beside builds on two busy
# cores, where the same takes up to three times as long. A wait that runs out
# is a failure, so it must never be what an idle machine needs.
WAIT_SCALE = float(os.environ.get("FISCAL_BOARD_WAIT_SCALE", "4"))


def waited(seconds):
    """seconds, scaled for a busy machine."""
    return seconds * WAIT_SCALE


def log(text):
    print(PREFIX + text, flush=True)


def skip(reason):
    print("SKIP: " + reason, flush=True)
    sys.exit(SKIP)


class Failure(Exception):
    pass


def check(condition, text):
    if not condition:
        raise Failure(text)


def missing_prerequisite():
    """The reason the board cannot run here, or None."""
    for tool, package in (("qemu-system-arm", "qemu-system-arm"), ("mmdebstrap", "mmdebstrap"),
                          ("mkfs.vfat", "dosfstools"), ("mcopy", "mtools"), ("sfdisk", "fdisk"),
                          ("cpio", "cpio"), ("fdtput", "device-tree-compiler")):
        if shutil.which(tool) is None:
            return "%s is not installed (package %s; ./scripts/setup installs it)" % (tool, package)
    if not os.path.exists("/usr/libexec/qemu-binfmt/arm-binfmt-P"):
        return "qemu-user-static is not installed (./scripts/setup installs it)"
    if os.geteuid() != 0:
        return "the board image needs root (chroot, device nodes)"
    return None


def find_deb():
    deb = os.environ.get("FISCAL_BOARD_DEB")
    if deb:
        return deb if os.path.exists(deb) else None
    packages = os.path.join(ROOT, "build", "armhf", "packages")
    if os.path.isdir(packages):
        for name in sorted(os.listdir(packages)):
            if name.startswith("fiscald_") and name.endswith("_armhf.deb"):
                return os.path.join(packages, name)
    return None


def admin_password(build):
    """The administrator's password the build compiled in."""
    env = os.environ.get("FISCAL_ADMIN_PASSWORD")
    if env:
        return env
    with open(os.path.join(build, "CMakeCache.txt")) as f:
        for line in f:
            if line.startswith("FISCAL_ADMIN_PASSWORD:"):
                return line.split("=", 1)[1].strip()
    return "30"


def image_for(deb):
    """The image directory for deb (built or from the cache)."""
    start = time.time()
    out = subprocess.run([os.path.join(ROOT, "scripts", "board-image"), "--deb", deb],
                         stdout=subprocess.PIPE, text=True)
    if out.returncode != 0:
        raise Failure("scripts/board-image failed")
    log("image ready in %.1f s" % (time.time() - start))
    return out.stdout.strip().splitlines()[-1]


def console_since_power_on(dir_):
    """What DIR/console.log holds since the board's last power-on."""
    with open(os.path.join(dir_, "console.log"), encoding="utf-8", errors="replace") as f:
        return f.read().split("==== board-run: power on")[-1]


def greetings(dir_):
    try:
        with open(os.path.join(dir_, "paper.txt"), encoding="utf-8", errors="replace") as f:
            return len(GREETING.findall(f.read()))
    except FileNotFoundError:
        return 0


class Shell:
    """The root shell on the board's fourth UART."""

    def __init__(self, path, timeout=120):
        deadline = time.time() + waited(timeout)
        while True:
            try:
                self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
                self.sock.connect(path)
                break
            except OSError:
                self.sock.close()
                if time.time() > deadline:
                    raise Failure("no root shell on " + path)
                time.sleep(0.5)
        self.buffer = b""
        self.count = 0
        # The login may still be under way: ask until the shell answers.
        while True:
            try:
                self.run("true", timeout=3)
                break
            except Failure:
                if time.time() > deadline:
                    raise Failure("the root shell does not answer")

    def close(self):
        self.sock.close()

    def run(self, command, timeout=60):
        """Runs command; (exit status, output)."""
        self.count += 1
        start, end = "__S%d__" % self.count, "__E%d__" % self.count
        self.sock.sendall(("echo %s; %s; echo %s $?\n" % (start, command, end)).encode())
        deadline = time.time() + waited(timeout)
        pattern = re.compile(re.escape(start).encode() + rb"\r?\n(.*?)" + re.escape(end).encode() +
                             rb" (\d+)", re.S)
        while True:
            found = None
            for m in pattern.finditer(self.buffer):
                found = m
            if found:
                self.buffer = self.buffer[found.end():]
                return int(found.group(2)), found.group(1).decode(errors="replace").replace("\r", "")
            left = deadline - time.time()
            if left <= 0:
                raise Failure("shell command timed out: " + command)
            self.sock.settimeout(left)
            try:
                data = self.sock.recv(65536)
            except socket.timeout:
                continue
            if not data:
                raise Failure("the root shell closed")
            self.buffer += data

    def ok(self, command, timeout=60):
        status, out = self.run(command, timeout)
        check(status == 0, "board: `%s` failed (%d): %s" % (command, status, out))
        return out


class Board:
    def __init__(self, dir_, image, printer, run_args=()):
        self.dir = dir_
        self.image = image
        self.printer = printer
        self.run_args = list(run_args)  # more options of scripts/board-run
        self.process = None
        self.shell = None

    def path(self, name):
        return os.path.join(self.dir, name)

    def start(self):
        """Powers the board on; returns once the emulator runs."""
        self.greetings_before = greetings(self.dir)
        self.started = time.time()
        out = open(self.path("board-run.log"), "a")
        self.process = subprocess.Popen(
            [os.path.join(ROOT, "scripts", "board-run"), self.dir, "--image", self.image,
             "--printer", self.printer, *self.run_args], stdout=out, stderr=subprocess.STDOUT)
        deadline = time.time() + waited(60)
        while not os.path.islink(self.path("host")):
            check(self.process.poll() is None, "board-run ended: see " + self.path("board-run.log"))
            check(time.time() < deadline, "board-run did not start the emulator")
            time.sleep(0.1)

    def wait_greeting(self, timeout=300, count=None):
        """Waits for the next greeting on paper; seconds since power-on."""
        want = (self.greetings_before if count is None else count) + 1
        deadline = time.time() + waited(timeout)
        while greetings(self.dir) < want:
            check(self.process.poll() is None, "the board went off before its greeting")
            check(time.time() < deadline, "no greeting on paper after %d s" % waited(timeout))
            time.sleep(0.2)
        return time.time() - self.started

    def boot(self, timeout=300):
        self.start()
        took = self.wait_greeting(timeout)
        log("greeting on paper %.1f s after power-on" % took)
        return took

    def root_shell(self):
        if self.shell is None:
            self.shell = Shell(self.path("root.sock"))
        return self.shell

    def qemu_pid(self):
        with open(self.path("qemu.pid")) as f:
            return int(f.read().strip())

    def power_cut(self):
        """SIGKILL to the emulator: the board loses its power at once."""
        os.kill(self.qemu_pid(), signal.SIGKILL)
        self.wait_off()

    def wait_off(self, timeout=30):
        if self.shell:
            self.shell.close()
            self.shell = None
        if self.process:
            self.process.wait(waited(timeout))
            self.process = None

    def power_off(self):
        if self.process and self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
        self.wait_off()
        # Never leave this board's emulator behind (it locks the board's disk).
        try:
            pid = self.qemu_pid()
            with open("/proc/%d/cmdline" % pid, "rb") as f:
                cmdline = f.read()
            if b"qemu-system-arm" in cmdline and self.dir.encode() in cmdline:
                os.kill(pid, signal.SIGKILL)
        except (OSError, ValueError):
            pass


class Pos:
    """The POS: fiscal-host over DIR/host."""

    def __init__(self, program, dir_, password):
        self.program = program
        self.dir = dir_
        self.env = dict(os.environ, FISCAL_HOST_PASSWORD=password)
        self.answered = []  # (docNumber, what) of every document the POS got an answer for

    def command(self, *args):
        return [self.program, "--port", self.dir, "--cashier", "20", "--json", "--timeout",
                str(int(waited(20) * 1000)), *args]

    def run(self, *args, check_ok=True):
        done = subprocess.run(self.command(*args), env=self.env, stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT, text=True, timeout=waited(300))
        answers = self.record(done.stdout, args)
        if check_ok:
            check(done.returncode == 0, "fiscal-host %s: %s" % (" ".join(args), done.stdout))
        return answers

    def wait_ready(self, timeout=180):
        """Asks for the status until the register answers: a request sent
        while the program starts (before it opens its line) is lost, as on
        the board."""
        deadline = time.time() + waited(timeout)
        while True:
            done = subprocess.run([self.program, "--port", self.dir, "--timeout", "3000",
                                   "--retries", "1", "status"], env=self.env,
                                  stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
            if done.returncode == 0 or "no serial number" in done.stdout:
                return
            check(time.time() < deadline, "the register does not answer: " + done.stdout)
            time.sleep(1)

    def start(self, *args):
        """The same, in the background (for a power cut while it runs)."""
        return subprocess.Popen(self.command(*args), env=self.env, stdout=subprocess.PIPE,
                                stderr=subprocess.STDOUT, text=True)

    def finish(self, process, args):
        out, _ = process.communicate(timeout=waited(120))
        return process.returncode, self.record(out, args)

    def record(self, out, args):
        answers = []
        for line in out.splitlines():
            try:
                answer = json.loads(line)
            except ValueError:
                continue
            answers.append(answer)
            number = answer.get("fields", {}).get("docNumber")
            if answer.get("code") == 0 and number:
                self.answered.append((number, " ".join(args)))
        return answers


def copy_card(dir_, out):
    """The card's files, copied out of DIR/card.img with mtools."""
    os.makedirs(out, exist_ok=True)
    image = "%s@@%d" % (os.path.join(dir_, "card.img"), CARD_OFFSET)
    listing = subprocess.run(["mdir", "-b", "-i", image, "::"], stdout=subprocess.PIPE,
                             stderr=subprocess.DEVNULL, text=True).stdout.split()
    for entry in listing:
        name = entry.split("/")[-1]
        subprocess.run(["mcopy", "-n", "-o", "-i", image, "::" + name, os.path.join(out, name)],
                       check=True)
    return sorted(os.listdir(out))


def verify(board, archive_tool, work):
    """fiscal-archive verify on the card copied out of card.img, with the
    identity memory and the counter store of the board; the document numbers
    in the archive."""
    reg = os.path.join(work, "register")
    shutil.rmtree(reg, ignore_errors=True)
    os.makedirs(os.path.join(reg, "nv"))
    files = copy_card(board.dir, os.path.join(reg, "card"))
    shutil.copy(board.path("eeprom"), os.path.join(reg, "eeprom"))
    sh = board.root_shell()
    status, out = sh.run("base64 -w0 /nv/%s" % COUNTER_STORE)
    check(ARCHIVE_FILE in files, "no archive on the card: %s" % files)
    if status == 0:
        import base64
        with open(os.path.join(reg, "nv", COUNTER_STORE), "wb") as f:
            f.write(base64.b64decode(out.strip()))
        target = [reg]
    else:
        # No counter store yet (nothing registered): the archive alone.
        target = [os.path.join(reg, "card", ARCHIVE_FILE), "--eeprom", os.path.join(reg, "eeprom")]
    done = subprocess.run([archive_tool, "verify", *target], stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT, text=True)
    check(done.returncode == 0, "fiscal-archive verify: %s" % done.stdout)
    dump = subprocess.run([archive_tool, "dump", target[0]], stdout=subprocess.PIPE, text=True,
                          check=True).stdout
    numbers = set()
    for line in dump.splitlines():
        try:
            doc = json.loads(line)
        except ValueError:
            continue
        for key in ("number", "docNumber"):
            if key in doc:
                numbers.add(int(doc[key]))
    return numbers


def mmc_writes(shell):
    """Sectors written and write requests completed on the card so far
    (/sys/block/mmcblk0/stat: field 5 requests, field 7 sectors)."""
    fields = shell.ok("cat /sys/block/mmcblk0/stat").split()
    return int(fields[4]), int(fields[6])
