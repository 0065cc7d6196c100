#!/usr/bin/env python3
"""Writes the seed corpus of every fuzz target into fuzz/corpus/<target>/.

The seeds are a handful of well-formed inputs for each target (and a few
near misses), so that fuzzing starts from the shapes the register really
meets. Run it again after changing it; the files it writes are kept in the
repository. The start-up target's seeds are the files of a simulated
register's life: build fiscal-sim first (cmake --preset default &&
cmake --build --preset default --target fiscal-sim).
"""

import pathlib
import shutil
import struct
import sys
import tempfile
import time
import zlib

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent / "tests" / "e2e"))
import simlib  # noqa: E402  (the simulator and its host line, shared with the end-to-end tests)

CORPUS = pathlib.Path(__file__).resolve().parent / "corpus"


def u8(v):
    return struct.pack("<B", v)


def u16(v):
    return struct.pack("<H", v)


def u32(v):
    return struct.pack("<I", v)


def u64(v):
    return struct.pack("<Q", v)


def vln(v):
    raw = struct.pack("<q", v)
    return raw.rstrip(b"\0") or b"\0"


def fvln(digits, raw):
    return u8(digits) + vln(raw)


def tlv(tag, value):
    return u16(tag) + u16(len(value)) + value


def tlvs(*elements):
    return b"".join(tlv(tag, value) for tag, value in elements)


def cp866(text):
    return text.encode("cp866")


# --- host frames (simlib's, as the end-to-end tests send them) ---------------


def frame_seeds():
    status = simlib.request(16, 1)
    cut = simlib.request(21, 2, u8(3) + u32(1234) + u8(0))
    bad_crc = bytearray(simlib.request(16, 3))
    bad_crc[-1] ^= 0xFF
    return {
        "status": status,
        "noise_then_frame": b"\x00\xff\x13\x05" + status,
        "two_frames": simlib.request(68, 4, u16(11037)) + simlib.request(49, 0),
        "bad_crc": bytes(bad_crc) + status,
        "length_too_large": b"\x04\x01\x04" + status,
        "length_zero": b"\x04\x00\x00" + u16(simlib.crc16(b"\x00\x00")) + status,
        "cut_short": cut[:9],
        "largest_body": simlib.request(7, 5, b"\xaa" * 1019),
    }


# --- TLV -------------------------------------------------------------------


def tlv_seeds():
    item = tlvs((11030, cp866("Хлеб")), (11079, vln(4550)), (11023, fvln(3, 1500)),
                (11301, u8(2)), (11199, u8(1)))
    return {
        "u32": tlv(11040, u32(15)),
        "empty_value": tlv(11021, b""),
        "structured": tlv(11059, item),
        "nested": tlv(11194, tlv(11129, tlvs((11118, u32(2)), (11201, vln(9100))))),
        "stray_bytes": tlv(11300, tlvs((11301, u8(5)), (11302, b"A")) + b"\x01\x02\x03"),
        "repeated_tags": tlvs((11118, u32(1)), (11118, u32(2)), (0, b"x"), (11201, vln(-1))),
        "fvln": tlv(11023, fvln(2, 150)),
    }


# --- table records -----------------------------------------------------------


def text_field(text, size):
    return text[: size - 1].ljust(size, b"\0")


def cashier(number, rights, password, name):
    return u8(number) + u16(rights) + u32(password) + text_field(name, 256)


def discount(number, kind, value, name):
    return u8(number) + struct.pack("<i", kind) + struct.pack("<q", value) + text_field(name, 128)


def section(number, name):
    return u8(number) + text_field(name, 127)


def record_seeds():
    return {
        "cashier_admin": cashier(20, 0x03FF, 30, cp866("ЦТО")),
        "cashier_unset": cashier(7, 0, 0, b""),
        # The name field without its terminating NUL.
        "cashier_unterminated": u8(3) + u16(0x0003) + u32(1234) + b"N" * 256,
        "discount_percent": discount(1, 1, 1000, b""),
        "discount_fixed": discount(2, 0, 500, cp866("СКИДКА 5")),
        "section_named": section(5, cp866("Бакалея")),
        "section_out_of_range": section(21, b"X"),
    }


# --- counters ----------------------------------------------------------------

BLOCK_TAGS = (11129, 11131, 11130, 11132)


def block(count, total=0, cash=0, non_cash=0, taxes=(), gross=False):
    elements = [(11118, u32(count))]
    if count:
        elements.append((11201, vln(total)))
        if cash:
            elements.append((11136, vln(cash)))
        if non_cash:
            elements.append((11138, vln(non_cash)))
        if not gross:
            elements += [(13110 + i, vln(t)) for i, t in enumerate(taxes) if t]
    return tlvs(*elements)


def header(shift, deposits=0, withdrawals=0, deposit_sum=0, withdrawal_sum=0, receipts=0):
    return tlvs((11038, u16(shift)), (12001, u16(deposits)), (12003, u16(withdrawals)),
                (12002, vln(deposit_sum)), (12004, vln(withdrawal_sum)), (11118, u32(receipts)))


def counters_value(shift=3, gross=False):
    value = header(shift, 1, 1, 100000, 2500, 4)
    if not gross:
        value += tlv(11136, vln(154500))
    blocks = [block(3, 57000, 50000, 7000, (9500, 0, 0, 0, 1200), gross), block(0, gross=gross),
              block(1, 2500, 2500, gross=gross), block(0, gross=gross)]
    return value + b"".join(tlv(tag, b) for tag, b in zip(BLOCK_TAGS, blocks))


def counters_seeds():
    return {
        "shift": counters_value(),
        "gross": counters_value(shift=12, gross=True),
        "empty_blocks": header(0) + b"".join(tlv(tag, block(0)) for tag in BLOCK_TAGS),
        "unknown_tags": tlv(13110, vln(5)) + tlv(11129, block(1, 100) + tlv(9999, b"\x01")),
        "wide_values": header(65535, 65535, 65535, -1, -1, 0xFFFFFFFF) + tlv(11136, u64(2**63)),
    }


# --- stored document bodies ----------------------------------------------------


def base_body(doc_type, number, shift=None):
    body = u8(doc_type) + tlvs((11040, u32(number)), (12117, u32(1)),
                               (11021, cp866("Иванова")), (11012, u32(1700003600)),
                               (11077, u32(305419896)))
    if shift is not None:
        body += tlv(11038, u16(shift))
    return body


def tax_slot(i, kind, rate, name, total=None):
    children = [(13102, u8(kind)), (13103, u16(rate)), (13104, cp866(name))]
    if total is not None:
        children.append((11102, vln(total)))
    return tlv(13105 + i, tlvs(*children))


def receipt_body():
    item = tlvs((11030, cp866("Молоко")), (11079, vln(8990)), (11023, fvln(3, 2000)),
                (11301, u8(2)), (11199, u8(1)), (11043, vln(17980)), (11102, vln(2997)))
    return (base_body(3, 42)
            + tlvs((11042, u16(7)), (11020, vln(17980)), (11031, vln(20000)), (11019, vln(2020)),
                   (11038, u16(4)), (11054, u8(0)))
            + tlv(12118, tlvs((12119, u8(0)), (12120, cp866("Акция"))))
            + tax_slot(0, 1, 2000, "НДС 20%", 2997)
            + tlv(11300, tlvs((11301, u8(2)), (11302, cp866("Молочный"))))
            + tlv(11059, item))


def document_seeds():
    registration = tlvs((11037, b"0000000001234567"), (11018, b"771234567890"),
                        (11048, cp866("ООО РОМАШКА")), (11187, cp866("МОСКВА")),
                        (11009, cp866("УЛ. ЛЕНИНА 1")), (11041, u32(0x0A0B0C0D)))
    return {
        "fiscalization": base_body(1, 1) + registration + tax_slot(0, 1, 2000, "НДС 20%")
        + tlv(11158, counters_value(shift=0)),
        "shift_close": base_body(2, 40, 4) + tlv(11194, counters_value(shift=4)),
        "receipt": receipt_body(),
        "archive_close": base_body(4, 90, 9) + tlv(11158, counters_value(shift=9))
        + tlv(11157, counters_value(shift=9, gross=True)),
        "deposit": base_body(5, 43, 4) + tlv(11031, vln(100000)),
        "withdrawal": base_body(6, 44, 4) + tlv(11031, vln(2500)),
        "shift_open": base_body(7, 41, 4) + tlv(11136, vln(154500)),
        "unknown_and_wide": base_body(2, 45) + tlv(9999, b"\x01\x0a")
        + tlv(11012, u64(0x100000000 + 1700000000)),
    }


class CommandSeed:
    """An input of core_commands_fuzz, written the way FuzzedDataProvider
    reads it: numbers from the end of the input (most significant byte
    first), texts from the front (a backslash and another byte end one)."""

    # Indexes of the codes below 43 in the target's code table; the codes
    # from 43 on are picked by their own value.
    INDEX = {21: 0, 7: 1, 22: 4, 17: 8, 18: 9, 19: 10, 20: 11, 6: 16, 8: 18, 9: 19, 24: 20,
             25: 21, 32: 22}

    def __init__(self):
        self.front = b""
        self.back = []

    # Codes whose well-formed payload is the administrator's header and a
    # text.
    PLAIN = (6, 8, 17, 18, 19, 20, 24, 25, 32, 54, 55, 56, 57, 162, 164, 176, 192, 197)

    def number(self, value, span):
        count = (span.bit_length() + 7) // 8
        for shift in range(8 * (count - 1), -8, -8):
            self.back.append((value >> shift) & 0xFF)
        return self

    def text(self, data):
        self.front += data.replace(b"\\", b"\\\\") + b"\\e"
        return self

    def command(self, code, mode=2):
        self.number(self.INDEX.get(code, code), 255)
        self.number(mode, 7)
        if mode >= 2 and code in self.PLAIN:
            self.text(b"")
        return self

    def tape(self):
        return self.command(58).number(0, 255)

    def copy(self, number):
        return self.command(178).number(1, 255).number(number, 40)

    def item(self, name, price, quantity, tax, section=None):
        self.command(7)
        self.number(1, 4)  # an item, not a registration element
        self.text(name)
        self.number(price, 100000)
        self.number(0, 3)  # whole units
        self.number(quantity, 5000)
        self.number(tax, 6)
        self.number(1 if section is not None else 0, 255)
        if section is not None:
            self.number(section, 21)
        self.number(0, 255)  # no discount
        self.number(0, 255)  # no discount sum
        return self

    def payments(self, cash, electronic):
        self.command(22)
        self.number(cash, 300000)
        self.number(0 if electronic else 1, 255)
        if electronic:
            self.number(electronic, 300000)
        return self

    def amount(self, code, value):
        self.command(code)
        self.number(value, 2000000)
        return self

    def receipt(self, operation, *items, cash=0, electronic=0):
        self.command(21)
        self.number(operation, 4)
        for name, price in items:
            self.item(name, price, 1, 1, 1)
        return self.payments(cash, electronic)

    def data(self):
        return self.front + bytes(reversed(self.back))


def command_seeds():
    sale = CommandSeed().receipt(0, (b"MILK", 12000), (b"BREAD", 5000), cash=20000)
    card = CommandSeed().receipt(0, (b"TEA", 8000), electronic=8000)
    returned = CommandSeed().receipt(0, (b"MILK", 12000), cash=12000).receipt(2, (b"MILK", 12000))
    cash = CommandSeed().command(162).amount(163, 5000).command(164).amount(165, 2500)
    shifts = CommandSeed().receipt(0, (b"CHEESE", 30000), cash=30000).command(19).command(20)
    shifts.command(17).command(18).receipt(3, (b"BACK", 1000), cash=1000)
    reports = CommandSeed().receipt(0, (b"MILK", 12000), cash=12000).tape()
    reports.command(177).number(1, 6).text(b"").copy(4)
    cancel = CommandSeed().command(21).number(0, 4).item(b"MILK", 12000, 2, 1).command(176)
    cancel.command(6)
    archive = CommandSeed().command(19).command(20).command(24).command(25)
    return {
        "sale": sale.data(),
        "card": card.data(),
        "sale_and_return": returned.data(),
        "cash_in_and_out": cash.data(),
        "shift_close_and_open": shifts.data(),
        "tape_report_copy": reports.data(),
        "cancelled": cancel.data(),
        "archive_close": archive.data(),
    }


# --- start-up on a register's files ----------------------------------------
#
# The seeds of core_startup_fuzz are the real files of a simulated register
# (fiscal-sim, driven over its host line) at moments of its life, and a few
# made from two moments around one store: that store cut short before its
# head state was written, or before its counter store entry.

# The kinds of the target's input parts, in its order.
(ARCHIVE_START, ARCHIVE_SLOTS, ARCHIVE_HEAD, ARCHIVE_JOURNAL, ARCHIVE_END, ARCHIVE_BODIES,
 ARCHIVE_LENGTH, NO_CARD, COUNTER_STORE, COUNTER_STORE_LOCK, IDENTITY_MEMORY, CASHIERS, SECTIONS,
 DISCOUNTS, REGISTER_SETTINGS, PRINTER_SETTINGS, CLOCK) = range(17)
NV_FILES = {CASHIERS: "CASHIERS", SECTIONS: "SECTIONS", DISCOUNTS: "DISCOUNTS",
            REGISTER_SETTINGS: "FR_SETTINGS", PRINTER_SETTINGS: "PRINTER_SETTINGS"}

HEAD_STATE = 16000008
HEAD_STATE_SIZE = 3163
LAST_DOCUMENT = 16000200
JOURNAL = 16004096
JOURNAL_MAGIC = 0x334C524A
JOURNAL_JOINED_GAP = 2  # unchanged bytes kept inside one run of the journal
BASE_NUMBER = 16777212
HEAD_SIZE = 16777220

ROOT = pathlib.Path(__file__).resolve().parent.parent
DEFAULT_SIM = ROOT / "build" / "default" / "sim" / "fiscal-sim"


def part(kind, data):
    return u8(kind) + u16(len(data)) + data


class Snapshot:
    """The files of a register directory, read while its simulator is stopped."""

    def __init__(self, directory):
        def read(*names):
            path = directory.joinpath(*names)
            return path.read_bytes() if path.exists() else None

        self.archive = read("card", "V0XD24TX")
        self.store = read("nv", "STORAGE.INT")
        self.lock = read("nv", "STORAGE.INT.LOCK")
        self.eeprom = read("eeprom")
        self.nv = {kind: read("nv", name) for kind, name in NV_FILES.items()}
        self.time = int(time.time())

    def head(self):
        return self.archive[HEAD_STATE:HEAD_STATE + HEAD_STATE_SIZE]

    def journal_to(self, after):
        """The journal of the one store that makes after from this moment:
        the runs of head-state bytes it changes, each before and after."""
        before, now = self.head(), after.head()
        runs = []
        for i in range(len(before)):
            if before[i] == now[i]:
                continue
            if runs and i - (runs[-1][0] + runs[-1][1]) <= JOURNAL_JOINED_GAP:
                runs[-1][1] = i + 1 - runs[-1][0]
            else:
                runs.append([i, 1])
        body = b"".join(u16(at) + u16(n) + before[at:at + n] + now[at:at + n] for at, n in runs)
        data = u32(JOURNAL_MAGIC) + u16(8 + len(body) + 4) + u16(len(runs)) + body
        return data + u32(zlib.crc32(data))

    def seed(self, archive=None, store=None, journal=None, lock=None):
        """The input of these files; archive, store and lock replace this
        moment's (an empty archive: none), journal is left open."""
        archive = self.archive if archive is None else archive
        store = self.store if store is None else store
        out = b""
        if archive:
            base = struct.unpack_from("<I", archive, BASE_NUMBER)[0]
            last = struct.unpack_from("<I", archive, LAST_DOCUMENT + 1)[0]
            # Every slot written, the one after the last among them.
            slots = archive[8:8 + 64 * (max(last - base, 0) + 1)]
            out += part(ARCHIVE_START, archive[:8]) + part(ARCHIVE_SLOTS, slots)
            out += part(ARCHIVE_HEAD, archive[HEAD_STATE:HEAD_STATE + HEAD_STATE_SIZE])
            if journal is not None:
                out += part(ARCHIVE_JOURNAL, journal)
            out += part(ARCHIVE_END, archive[BASE_NUMBER:HEAD_SIZE])
            out += part(ARCHIVE_BODIES, archive[HEAD_SIZE:])
        if store is not None:
            out += part(COUNTER_STORE, store)
        if lock is not None:
            out += part(COUNTER_STORE_LOCK, lock)
        out += part(IDENTITY_MEMORY, self.eeprom)
        for kind, data in self.nv.items():
            if data is not None:
                out += part(kind, data)
        return out + part(CLOCK, u32(self.time))


class LiveRegister:
    """fiscal-sim on a directory of its own, driven as a POS drives it."""

    def __init__(self, sim, directory, password):
        self.sim = sim
        self.directory = directory
        self.admin = u8(20) + u32(password)
        self.tid = 0
        self.running = None
        self.pos = None

    def start(self):
        self.running = simlib.Simulator(str(self.sim), str(self.directory))
        self.pos = simlib.Pos(self.running.host_path)

    def stop(self):
        self.pos.close()
        self.running.terminate()
        return Snapshot(self.directory)

    def call(self, command, payload=b""):
        self.tid += 1
        code, _, data = self.pos.call(command, self.tid, payload)
        if code != 0:
            raise SystemExit(f"make_corpus: command {command} answered {code}")
        return data

    def register(self):
        self.call(8, self.admin)
        for tag, text in ((11048, "ООО РОМАШКА"), (11187, "МОСКВА"), (11009, "УЛ. ЛЕНИНА 1")):
            self.call(7, tlv(tag, cp866(text)))
        self.call(7, tax_slot(0, 1, 2000, "НДС 20%"))
        self.call(7, tax_slot(1, 0, 0, "БЕЗ НДС"))
        self.call(9, b"771234567890" + b"0000000001234567")

    def receipt(self, operation, items, cash=0, electronic=0):
        self.call(21, self.admin + u8(operation))
        for name, price in items:
            self.call(7, tlv(11059, tlvs((11030, cp866(name)), (11079, vln(price)),
                                         (11023, fvln(3, 1000)), (11199, u8(1)))))
        self.call(22, u64(cash) + u64(electronic))

    def shift_open(self):
        self.call(17, self.admin)
        self.call(18)

    def shift_close(self):
        self.call(19, self.admin)
        self.call(20)


def admin_password():
    cache = ROOT / "build" / "default" / "CMakeCache.txt"
    if cache.exists():
        for line in cache.read_text().splitlines():
            if line.startswith("FISCAL_ADMIN_PASSWORD:"):
                return int(line.split("=", 1)[1])
    return 30


def startup_seeds(sim=DEFAULT_SIM):
    if not sim.exists():
        raise SystemExit(f"make_corpus: {sim} is not built; "
                         "cmake --build --preset default --target fiscal-sim")
    with tempfile.TemporaryDirectory(prefix="make-corpus-") as tmp:
        reg = LiveRegister(sim, pathlib.Path(tmp) / "register", admin_password())
        reg.start()
        reg.call(63, reg.admin + b"0000012345")
        reg.register()
        registered = reg.stop()

        reg.start()
        reg.shift_open()
        reg.call(162, reg.admin)
        reg.call(163, u64(500000))
        reg.receipt(0, [("ХЛЕБ", 4550), ("МОЛОКО", 8990)], cash=20000)
        reg.receipt(0, [("СЫР", 30000)], electronic=30000)
        reg.receipt(2, [("ХЛЕБ", 4550)])
        reg.call(164, reg.admin)
        reg.call(165, u64(1000))
        open_shift = reg.stop()

        reg.start()
        reg.shift_close()
        closed = reg.stop()

        # A new card: the archive starts after the counter store's last
        # entry; a registration on it, a shift with a sale.
        first_card = closed.archive
        (pathlib.Path(tmp) / "register" / "card" / "V0XD24TX").unlink()
        reg.start()
        reg.register()
        reg.shift_open()
        reg.receipt(0, [("ЧАЙ", 8000)], cash=10000)
        second_card = reg.stop()

    close = open_shift.journal_to(closed)
    head = closed.archive[:HEAD_STATE] + open_shift.head() + closed.archive[HEAD_STATE + HEAD_STATE_SIZE:]
    one_entry = 470
    return {
        "registered": registered.seed(),
        "shift_open": open_shift.seed(),
        "shift_closed": closed.seed(),
        "second_card": second_card.seed(),
        # The first card put back after the second one was registered.
        "older_card_put_back": second_card.seed(archive=first_card),
        "close_cut_before_head": closed.seed(archive=head, store=open_shift.store, journal=close),
        "close_cut_before_store_entry": closed.seed(store=open_shift.store, journal=close),
        "rebuild_cut_short": closed.seed(store=closed.store[:one_entry + 100], lock=b""),
        "new_card": second_card.seed(archive=b"") + part(ARCHIVE_LENGTH, u32(0)),
        "no_card": second_card.seed() + part(NO_CARD, b""),
    }


TARGETS = {
    "hostlink_frame_reader_fuzz": frame_seeds,
    "fiscal_tlv_fuzz": tlv_seeds,
    "tables_records_fuzz": record_seeds,
    "records_counters_tlv_fuzz": counters_seeds,
    "documents_stored_body_fuzz": document_seeds,
    "core_commands_fuzz": command_seeds,
    "core_startup_fuzz": startup_seeds,
}


def main():
    for target, seeds in TARGETS.items():
        directory = CORPUS / target
        shutil.rmtree(directory, ignore_errors=True)
        directory.mkdir(parents=True)
        for name, data in seeds().items():
            (directory / name).write_bytes(data)


if __name__ == "__main__":
    main()
