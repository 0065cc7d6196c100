#!/usr/bin/env python3
"""End-to-end test of the register's printing on the simulator: the
greeting on the paper roll, styled text, and the printer state seen by the
status commands.

Usage: printer_test.py PATH-TO-fiscal-sim
"""

import os
import struct
import sys
import zlib

from simlib import SimTestCase, read_file, run_tests

KEY = bytes(range(0x10, 0x20))
SERIAL = b"0123456789"
MODEL_NAME = "ТЕРНА-5-К".encode("cp866")
PRINT_PREAMBLE = bytes.fromhex("1d6400 1d500000 1b7407")
STATUS_REQUEST = bytes.fromhex("1d7201")
PAPER_OUT = 0x4000
PRINTER_SILENT = 0x1000


def sealed_memory():
    """An identity memory holding a sealed model record and the key."""
    seal = zlib.crc32(b"33299" + SERIAL + KEY)
    model = (
        struct.pack("<H", 33299)
        + SERIAL.ljust(10, b"\0")
        + MODEL_NAME.ljust(32, b"\0")
        + struct.pack("<I", seal)
    )
    return model.ljust(4080, b"\xff") + KEY


class PrinterTest(SimTestCase):
    def roll(self):
        return read_file(self.path("paper.txt")).decode("utf-8")

    def set_printer(self, state):
        with open(self.path("printer.state"), "w") as f:
            f.write(state + "\n")

    def test_greeting_of_a_fresh_register(self):
        sim, pos = self.start()
        # The register answers only after its greeting was printed.
        pos.call(51, 1)
        lines = [line.strip() for line in self.roll().splitlines()]
        # A fresh register builds its counter store first, under a warning.
        self.assertEqual(lines[0], "ВНИМАНИЕ!")
        lines = lines[lines.index("--- cut ---") + 1:]
        self.assertEqual(lines[0], "")  # no model name on an erased memory
        self.assertEqual(lines[1], "НЕ УСТАНОВЛЕН ЗАВОДСКОЙ НОМЕР")
        self.assertRegex(lines[2], r"^\d\d\.\d\d\.\d{4} \d\d:\d\d$")
        self.assertIn("--- cut ---", lines[3:])

    def test_styled_text_reaches_the_paper_byte_exact(self):
        sim, pos = self.start()
        pos.call(51, 1)
        before = len(read_file(self.path("paper.bin")))
        text = "ПРОВЕРКА ПЕЧАТИ".encode("cp866")
        # Spacing 0, centred, font B (field 1), plain: one line, no cut.
        self.assertEqual(pos.call(195, 2, bytes([0, 1, 1, 0]) + text), (0, 2, b""))
        printed = read_file(self.path("paper.bin"))[before:]
        # Narrow layout, font B: 44 characters, the text centred by spaces.
        preamble = bytes.fromhex("1b6100 1b3301 1b2101 1d4200")
        line = b" " * ((44 - len(text)) // 2) + text + b"\n"
        self.assertTrue(printed.startswith(PRINT_PREAMBLE + preamble + line), printed.hex())
        self.assertEqual(printed[len(PRINT_PREAMBLE + preamble + line):], STATUS_REQUEST)
        self.assertIn("ПРОВЕРКА ПЕЧАТИ", self.roll())

    def extended_status_flags(self, pos, tid):
        code, answer_id, data = pos.call(48, tid)
        self.assertEqual((code, answer_id), (0, tid))
        self.assertEqual(data[:10], SERIAL)
        status = data[10:]
        self.assertEqual(len(status), 21)
        self.assertEqual(status[3], 50)
        return struct.unpack_from("<H", status, 0)[0]

    def test_printer_state_in_status_answers(self):
        # 48 answers 13 without a model record, so the test seals one first.
        os.makedirs(self.dir)
        with open(self.path("eeprom"), "wb") as f:
            f.write(sealed_memory())
        sim, pos = self.start()
        self.assertEqual(self.extended_status_flags(pos, 1) & (PAPER_OUT | PRINTER_SILENT), 0)

        self.set_printer("paper-out")
        self.assertEqual(pos.call(192, 2), (54, 2, b""))
        self.assertTrue(self.extended_status_flags(pos, 3) & PAPER_OUT)

        self.set_printer("silent")
        self.assertEqual(pos.call(192, 4), (53, 4, b""))
        self.assertTrue(self.extended_status_flags(pos, 5) & PRINTER_SILENT)

        self.set_printer("ready")
        self.assertEqual(pos.call(192, 6), (0, 6, b""))
        self.assertEqual(self.extended_status_flags(pos, 7) & (PAPER_OUT | PRINTER_SILENT), 0)


if __name__ == "__main__":
    sys.exit(run_tests(__doc__))
