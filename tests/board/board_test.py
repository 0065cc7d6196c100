#!/usr/bin/env python3
"""The register on its emulated board (scripts/board-run): fiscald from the
armhf package, started by systemd, with its real board layer.

    board_test.py day  BUILD_DIR FISCAL_HOST FISCAL_ARCHIVE BOARD_PRINTER
    board_test.py cuts BUILD_DIR FISCAL_HOST FISCAL_ARCHIVE BOARD_PRINTER [N]
    board_test.py readonly BUILD_DIR FISCAL_HOST FISCAL_ARCHIVE BOARD_PRINTER

day:  boot to the greeting on paper; the identity memory, the lines and the
      card as the board has them (vfat, sync, free capacity from the file
      system); the demo day through fiscal-host; command 4 moves the clock
      (date, hwclock) and after a reboot command 3 still reads the new time;
      kill -9 of fiscald: systemd starts it again and the POS goes on.
readonly: the kernel turns the card read-only under the register (its FAT,
      changed under the mounted volume, gives the archive's chain one
      cluster more than its size, which the kernel meets at the archive's
      next cluster): one diagnostic line, every later document refused,
      every answered one kept.
cuts: N power cuts (default 3, FISCAL_BOARD_CUTS): qemu killed inside
      archive creation, a receipt close and a shift close (its counter store
      append), then at random among these; after each the board boots again,
      fiscal-archive verify holds on the card copied out with mtools, and no
      document the POS was answered for is missing. Prints "N cuts, M failures".

Exit 77 (skipped, with the reason) when the emulator or what the image needs
is missing, or when no armhf package has been built (scripts/board-test
builds it)."""

import os
import random
import re
import shutil
import subprocess
import sys
import time

sys.dont_write_bytecode = True  # nothing left in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import boardlib  # noqa: E402
import cardmap  # noqa: E402
from boardlib import Board, Failure, Pos, check, log  # noqa: E402

ARCHIVE_HEAD = 16777220  # the archive's head area (src/storage/archive_layout.h)
T_CLOCK = "2027-03-01T12:00:00"


def setup(args):
    reason = boardlib.missing_prerequisite()
    if reason:
        boardlib.skip(reason)
    deb = boardlib.find_deb()
    if deb is None:
        boardlib.skip("no armhf package (build/armhf/packages/fiscald_*_armhf.deb or "
                      "FISCAL_BOARD_DEB): scripts/board-test builds it")
    build, host, archive, printer = args[:4]
    image = boardlib.image_for(deb)
    return build, host, archive, printer, image


def fresh_dir(build, name):
    # FISCAL_BOARD_TEST_DIR puts the boards' directories (their disks and
    # cards) elsewhere: CI keeps them in memory, where the card's synchronous
    # writes do not wait behind the builds' writes to the machine's disk.
    dir_ = os.path.join(os.environ.get("FISCAL_BOARD_TEST_DIR") or os.path.join(build, "board-tests"),
                        name)
    shutil.rmtree(dir_, ignore_errors=True)
    os.makedirs(dir_)
    return dir_


def new_board(build, host, printer, image, name):
    """A test's board on a fresh directory, and its POS."""
    dir_ = fresh_dir(build, name)
    return Board(dir_, image, printer), Pos(host, dir_, boardlib.admin_password(build))


def register(pos):
    pos.run("set-serial", "0123456789")
    pos.run("register", "--inn", "7700000000", "--regnum", "0000000001001234",
            "--text1", 'ООО "Ромашка"', "--text2", "Москва", "--text3", "Магазин 1",
            "--tax", "1:vat20:20.00:НДС 20%", "--tax", "2:none:0:БЕЗ НДС")


def sell(pos):
    pos.run("receipt", "open", "--type", "sale")
    pos.run("item", "--name", "ХЛЕБ", "--price", "12.50", "--qty", "2", "--unit", "шт", "--tax", "1",
            "--section", "1")
    pos.run("item", "--name", "МОЛОКО", "--price", "89.90", "--qty", "1.000", "--tax", "1")


def answered_kept(board, pos, archive):
    """fiscal-archive verify holds on the card, which keeps every document
    the POS was answered for; the numbers on it."""
    numbers = boardlib.verify(board, archive, board.dir)
    missing = [n for n, _ in pos.answered if n not in numbers]
    check(not missing, "answered documents missing from the archive: %s" % missing)
    return numbers


def fiscald_pid(shell):
    return int(shell.ok("systemctl show -p MainPID --value fiscald").strip() or 0)


def card_mount(shell):
    """The card's line of fiscald's mountinfo (its own mount namespace)."""
    pid = fiscald_pid(shell)
    check(pid > 0, "fiscald does not run")
    for line in shell.ok("cat /proc/%d/mountinfo" % pid).splitlines():
        if " /mnt/sd " in line:
            return pid, line
    raise Failure("the card is not mounted at /mnt/sd for fiscald")


def security(shell):
    out = shell.ok("systemd-analyze security --no-pager fiscald.service | tail -n 1")
    return out.strip()


# --- day -------------------------------------------------------------------
def day(args):
    build, host, archive, printer, image = setup(args)
    board, pos = new_board(build, host, printer, image, "day")
    dir_ = board.dir
    try:
        took = board.boot()
        log("figure: boot to greeting %.1f s" % took)
        pos.wait_ready()
        sh = board.root_shell()

        # The board's devices, as fiscald's board layer expects them.
        sh.ok("test -c /dev/ttyGS0 && test -c /dev/ttyS0")
        driver = sh.ok("basename $(readlink /sys/bus/i2c/devices/0-0050/driver)").strip()
        check(driver == "at24", "the identity memory is not bound by at24: %s" % driver)
        check(open(board.path("eeprom"), "rb").read()[4080:4096] != b"\xff" * 16,
              "the device key did not reach DIR/eeprom")
        log("ok: identity memory 0-0050 bound by at24, device key in DIR/eeprom")

        # The card: mounted by fiscald, vfat, synchronous.
        pid, line = card_mount(sh)
        fields = line.split(" - ")[1].split()
        check(fields[0] == "vfat" and fields[1] == "/dev/mmcblk0p1",
              "the card is not /dev/mmcblk0p1 as vfat: " + line)
        options = line.split()[5].split(",") + fields[2].split(",")
        check("sync" in options, "the card is not mounted with sync: " + line)
        log("ok: card %s" % line)
        requests, sectors = boardlib.mmc_writes(sh)
        log("figure: card writes at the greeting on a fresh card (mount and archive creation): "
            "%d requests, %d sectors" % (requests, sectors))
        log("figure: %s" % security(sh))

        # The demo day (scripts/demo) over DIR/host.
        register(pos)
        pos.run("shift", "open")
        per_receipt = []
        for _ in range(3):
            sell(pos)
            before = boardlib.mmc_writes(sh)
            pos.run("receipt", "close", "--cash", "200.00")
            after = boardlib.mmc_writes(sh)
            per_receipt.append((after[0] - before[0], after[1] - before[1]))
        pos.run("report", "x")
        log("figure: card writes per receipt store (requests, sectors): %s" % per_receipt)
        with open(board.path("paper.txt"), encoding="utf-8") as f:
            paper = f.read()
        check("ФИСКАЛЬНЫЙ КАССОВЫЙ ЧЕК" in paper and "МОЛОКО" in paper, "no receipt on paper")
        log("ok: the demo day, receipts on paper")

        # Free capacity from the card's file system.
        status = pos.run("status", "extended")[-1]["fields"]
        avail = sh.ok("stat -f -c '%%a %%S' /proc/%d/root/mnt/sd/" % fiscald_pid(sh)).split()
        expect = int(avail[0]) * int(avail[1]) * 4 // 5 // 32768
        check(abs(status["freeCapacity"] - expect) <= 2,
              "free capacity %d, the file system gives %d" % (status["freeCapacity"], expect))
        log("ok: free capacity %d documents, from statvfs (%s blocks of %s bytes)" %
            (status["freeCapacity"], avail[0], avail[1]))

        # The clock: command 4 through date and hwclock, kept over a reboot.
        # (The shift is closed first: months later it would be too old.)
        pos.run("shift", "close")
        pos.run("clock", "set", T_CLOCK)
        rtc = sh.ok("hwclock -r")
        check(rtc.startswith("2027-03-01 12:0"), "the hardware clock reads %s" % rtc)
        count = boardlib.greetings(dir_)
        rebooted = time.time()
        sh.sock.sendall(b"systemctl reboot\n")
        # The UART takes 16 bytes at a time: the line must be in before the
        # socket closes.
        time.sleep(5)
        board.shell.close()
        board.shell = None
        board.started = rebooted
        board.wait_greeting(count=count)
        pos.wait_ready()
        now = pos.run("clock", "get")[-1]["fields"]["time"]
        elapsed = time.time() - rebooted
        check(now.startswith("2027-03-01T12:"), "after the reboot the clock reads %s" % now)
        log("ok: command 4 set %s; after a reboot (%.0f s) command 3 reads %s" %
            (T_CLOCK, elapsed, now))
        check("01.03.2027" in open(board.path("paper.txt"), encoding="utf-8").read(),
              "the greeting after the reboot does not show the new date")

        # kill -9 of fiscald: systemd brings it back and the POS goes on.
        sh = board.root_shell()
        old = fiscald_pid(sh)
        sh.ok("kill -9 %d" % old)
        deadline = time.time() + boardlib.waited(60)
        while True:
            new = fiscald_pid(sh)
            if new not in (0, old):
                break
            check(time.time() < deadline, "systemd did not restart fiscald")
            time.sleep(0.5)
        pos.wait_ready()
        pos.run("shift", "open")
        sell(pos)
        pos.run("receipt", "close", "--cash", "200.00")
        log("ok: fiscald killed (pid %d), restarted by systemd (pid %d), the POS goes on" %
            (old, new))

        numbers = answered_kept(board, pos, archive)
        log("ok: fiscal-archive verify holds, %d documents" % len(numbers))
    finally:
        board.power_off()
    log("passed")
    return 0


# --- readonly --------------------------------------------------------------
READ_ONLY_LINE = "archive /mnt/sd/%s cannot be written: the card is read-only" % boardlib.ARCHIVE_FILE
PARTITION = boardlib.CARD_OFFSET // 512


def sell_large(pos):
    """An open receipt of some 17 KB of body."""
    pos.run("receipt", "open", "--type", "sale")
    for i in range(50):
        pos.run("item", "--name", ("ТОВАР %02d " % i) + "Ж" * 90, "--price", "1.00", "--tax", "1",
                "--text", "СОСТАВ " + "Щ" * 190)


def fiscald_lines(dir_):
    """fiscald's diagnostic lines since the board's power-on (the journal on
    the console)."""
    return [line.split("]: ", 1)[1].strip() for line in
            boardlib.console_since_power_on(dir_).splitlines() if "fiscald[" in line and "]: " in line]


def readonly(args):
    build, host, archive, printer, image = setup(args)
    board, pos = new_board(build, host, printer, image, "readonly")
    dir_ = board.dir
    try:
        board.boot()
        pos.wait_ready()
        register(pos)
        pos.run("shift", "open")
        sell(pos)
        pos.run("receipt", "close", "--cash", "200.00")
        sh = board.root_shell()

        # The archive's chain one cluster longer than its file, written into
        # both FATs through the partition device, whose cache is where the
        # kernel's FAT driver reads its FAT.
        card = board.path("card.img")
        fat = cardmap.CardMap(card, PARTITION)
        last = fat.archive_end_cluster()
        spare = last + 1
        check(fat.next_cluster(spare) == 0, "cluster %d after the archive is not free" % spare)
        for value, cluster in ((spare, last), (0x0FFFFFFF, spare)):
            octal = "".join("\\%03o" % b for b in value.to_bytes(4, "little"))
            for offset in fat.fat_entry_offsets(cluster):
                sh.ok("printf '%s' | dd of=/dev/mmcblk0p1 bs=1 seek=%d conv=notrunc status=none" %
                      (octal, offset))
        log("the archive's cluster %d linked to %d under the mounted card" % (last, spare))

        # Bodies until the archive needs the next cluster: the kernel finds
        # the chain too long and turns the card read-only. The write that
        # met it still went through (the kernel allocates on), and so may
        # what follows it while the file's time needs no update.
        boundary = (card_file_size(dir_) // 32768 + 1) * 32768
        for _ in range(4):
            sell_large(pos)
            pos.run("receipt", "close", check_ok=False)
            if card_file_size(dir_) > boundary:
                break
        kernel = [line for line in boardlib.console_since_power_on(dir_).splitlines()
                  if "FAT-fs (mmcblk0p1)" in line]
        check(any("read-only" in line for line in kernel),
              "the kernel did not turn the card read-only: %s" % kernel)
        log("kernel: %s" % " | ".join(line.strip() for line in kernel))
        time.sleep(3)

        # A card that cannot be written: said once, and every document
        # refused from the first write the card turned down.
        codes = []
        for _ in range(2):
            pos.run("cancel", check_ok=False)
            sell(pos)
            codes.append(pos.run("receipt", "close", "--cash", "200.00", check_ok=False)[-1]
                         .get("code"))
        check(0 not in codes, "receipts after the card turned read-only were answered %s" % codes)
        lines = fiscald_lines(dir_)
        check(lines.count(READ_ONLY_LINE) == 1,
              "fiscald's lines since the card turned read-only: %s" % lines)
        log("ok: one line, %r; the receipts after it answered %s" % (READ_ONLY_LINE, codes))

        numbers = answered_kept(board, pos, archive)
        log("ok: fiscal-archive verify holds, %d documents, every answered one" % len(numbers))
    finally:
        board.power_off()
    log("passed")
    return 0


# --- cuts ------------------------------------------------------------------
def card_file_size(dir_):
    """The archive file's size on the card image (mtools), or None."""
    out = subprocess.run(["mdir", "-b", "-i", "%s@@%d" % (os.path.join(dir_, "card.img"),
                                                          boardlib.CARD_OFFSET), "::"],
                         stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True).stdout
    if boardlib.ARCHIVE_FILE not in out:
        return None
    listing = subprocess.run(["mdir", "-i", "%s@@%d" % (os.path.join(dir_, "card.img"),
                                                        boardlib.CARD_OFFSET),
                              "::" + boardlib.ARCHIVE_FILE],
                             stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True).stdout
    for line in listing.splitlines():
        words = line.split()
        # "V0XD24TX   16777220 2026-12-18  23:44": name, size, date, time
        if len(words) >= 2 and words[0] == boardlib.ARCHIVE_FILE and words[1].isdigit():
            return int(words[1])
    return None


class Cutter:
    def __init__(self, board, pos, archive, rng):
        self.board = board
        self.pos = pos
        self.archive = archive
        self.rng = rng
        self.window = {"receipt": None, "store": None}
        self.shift_open = False

    def after_cut(self, answered=True):
        """The board boots again; the archive holds and keeps every answered document."""
        self.board.boot()
        self.pos.wait_ready()
        numbers = boardlib.verify(self.board, self.archive, self.board.dir)
        if answered:
            missing = [n for n, what in self.pos.answered if n not in numbers]
            check(not missing, "answered documents missing from the archive: %s" % missing)
        log("ok: booted again, fiscal-archive verify holds, %d documents%s" %
            (len(numbers), ", every answered one" if answered else " (a new card)"))

    def cut_archive_creation(self):
        """Power on with a card without an archive; cut while it is made."""
        target = self.rng.uniform(0, ARCHIVE_HEAD)
        self.board.start()
        deadline = time.time() + boardlib.waited(300)
        while True:
            size = card_file_size(self.board.dir)
            if size is not None and size >= target:
                break
            check(time.time() < deadline, "the archive was not created")
            time.sleep(0.05)
        self.board.power_cut()
        log("cut: inside archive creation, at %d of %d bytes (aimed at %d)" %
            (size, ARCHIVE_HEAD, target))

    def timed(self, kind, args, prepare):
        prepare()
        if self.window[kind] is None:
            start = time.time()
            self.pos.run(*args)
            self.window[kind] = time.time() - start
            log("%s takes %.2f s from request to answer" % (kind, self.window[kind]))
            prepare()
        # Random moments over the command's time from request to answer, and
        # a little past it, so that some cuts follow an answer (that document
        # must then survive). The counter store append comes late in a shift
        # close.
        low = 0.3 if kind == "store" else 0.0
        delay = self.rng.uniform(low, 1.5) * self.window[kind]
        process = self.pos.start(*args)
        time.sleep(delay)
        self.board.power_cut()
        status, answers = self.pos.finish(process, args)
        log("cut: %s %.2f s into %s (answered: %s)" %
            (" ".join(args), delay, kind, "yes" if status == 0 else "no"))

    def ensure_shift(self):
        status = self.pos.run("status")[-1]["fields"]
        if status.get("shiftOpen") is not True:
            self.pos.run("shift", "open", check_ok=False)

    def cut_receipt(self):
        def prepare():
            self.ensure_shift()
            self.pos.run("cancel", check_ok=False)
            sell(self.pos)
        self.timed("receipt", ("receipt", "close", "--cash", "200.00"), prepare)

    def cut_store(self):
        def prepare():
            self.ensure_shift()
            self.pos.run("cancel", check_ok=False)
            sell(self.pos)
            self.pos.run("receipt", "close", "--cash", "200.00")
        self.timed("store", ("shift", "close"), prepare)


def cuts(args):
    build, host, archive, printer, image = setup(args)
    n = int(args[4]) if len(args) > 4 else int(os.environ.get("FISCAL_BOARD_CUTS", "3"))
    seed = int(os.environ.get("FISCAL_BOARD_SEED", str(int(time.time()))))
    rng = random.Random(seed)
    log("%d cuts, seed %d" % (n, seed))
    board, pos = new_board(build, host, printer, image, "cuts")
    cutter = Cutter(board, pos, archive, rng)
    failures = 0
    done = 0
    kinds = ["archive", "receipt", "store"]
    try:
        for i in range(n):
            kind = kinds[i] if i < len(kinds) else rng.choice(kinds)
            try:
                if kind == "archive":
                    if i > 0:
                        # A fresh card; the register's own card goes back after.
                        board.power_off()
                        os.rename(board.path("card.img"), board.path("card.kept"))
                        subprocess.run([os.path.join(boardlib.ROOT, "scripts", "board-run"),
                                        "--make-card", board.path("card.img")], check=True)
                    cutter.cut_archive_creation()
                    if i > 0:
                        # The new card's archive holds none of the register's
                        # documents: verified alone; then the register's card
                        # goes back and must hold every answered one.
                        cutter.after_cut(answered=False)
                        board.power_off()
                        os.replace(board.path("card.kept"), board.path("card.img"))
                        cutter.after_cut()
                    else:
                        cutter.after_cut()
                        register(pos)
                elif kind == "receipt":
                    if board.process is None:
                        board.boot()
                    cutter.cut_receipt()
                    cutter.after_cut()
                else:
                    if board.process is None:
                        board.boot()
                    cutter.cut_store()
                    cutter.after_cut()
            except Failure as e:
                failures += 1
                log("FAIL: cut %d (%s): %s" % (i + 1, kind, e))
                import traceback
                traceback.print_exc(file=sys.stdout)
                board.power_off()
                if not os.path.exists(board.path("card.img")) and os.path.exists(
                        board.path("card.kept")):
                    os.replace(board.path("card.kept"), board.path("card.img"))
            done += 1
    finally:
        board.power_off()
    log("%d cuts tried" % done)
    print("%d cuts, %d failures" % (done, failures), flush=True)
    return 0 if failures == 0 else 1


def main():
    if len(sys.argv) < 6 or sys.argv[1] not in ("day", "cuts", "readonly"):
        print(__doc__, file=sys.stderr)
        return 2
    boardlib.PREFIX = "board.%s: " % sys.argv[1]
    try:
        return {"day": day, "cuts": cuts, "readonly": readonly}[sys.argv[1]](sys.argv[2:])
    except Failure as e:
        print("FAIL: %s" % e, flush=True)
        return 1


if __name__ == "__main__":
    sys.exit(main())
