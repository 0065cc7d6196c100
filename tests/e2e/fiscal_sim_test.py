#!/usr/bin/env python3
"""End-to-end test of the simulated register: starts fiscal-sim on fresh
temporary directories and talks to it over DIR/host the way a POS does.

Usage: fiscal_sim_test.py PATH-TO-fiscal-sim
"""

import os
import struct
import sys

from simlib import INITIAL_ANSWER, VERSION, Pos, SimTestCase, read_file, run_tests


class SimulatorTest(SimTestCase):
    def device_key(self):
        return read_file(os.path.join(self.dir, "eeprom"))[4080:4096]

    def test_fresh_register(self):
        sim, pos = self.start()
        self.assertEqual(sim.host_path, os.path.join(os.path.abspath(self.dir), "host"))
        for part in ("nv", "card"):
            self.assertTrue(os.path.isdir(os.path.join(self.dir, part)), part)

        pos.send(b"\x05")
        self.assertEqual(pos.read(len(INITIAL_ANSWER)), INITIAL_ANSWER)

        self.assertEqual(pos.call(51, 0x11223344, b"any"), (0, 0x11223344, VERSION))
        key = self.device_key()
        self.assertNotEqual(key, b"\xff" * 16)
        self.assertEqual(
            pos.call(50, 0x50), (0, 0x50, VERSION + bytes.fromhex("3e00000000000000") + key)
        )
        # No serial number and no registration on a fresh register.
        for command in (16, 48, 49):
            self.assertEqual(pos.call(command, 0x100 + command), (13, 0x100 + command, b""))
        self.assertEqual(pos.call(68, 0x68, struct.pack("<H", 11037)), (38, 0x68, b""))
        self.assertEqual(pos.call(68, 0x69, b"\x1d"), (22, 0x69, b""))
        # Forwarded through the core, which does not know the code.
        self.assertEqual(pos.call(100, 0xABCDEF01), (10, 0xABCDEF01, b""))

        # A POS that closes and reopens the line finds it working.
        pos.close()
        pos.fd = os.open(sim.host_path, os.O_RDWR | os.O_NOCTTY)
        self.assertEqual(pos.call(51, 7), (0, 7, VERSION))

        self.assertNotEqual(sim.terminate(), 0)
        self.assertFalse(os.path.lexists(sim.host_path))

    def test_one_simulator_per_directory(self):
        sim, pos = self.start()
        link = os.readlink(sim.host_path)
        for args in ((), ("-d",), ("-c",)):
            with self.subTest(args=args):
                second = self.run_service(*args)
                self.assertNotEqual(second.returncode, 0)
                self.assertEqual(second.stdout, b"")
                self.assertEqual(second.stderr.decode().count("\n"), 1, second.stderr)
                self.assertIn("in use", second.stderr.decode())
        # The first one's line and identity are as they were.
        self.assertEqual(os.readlink(sim.host_path), link)
        self.assertEqual(pos.call(51, 3), (0, 3, VERSION))
        self.assertNotEqual(self.device_key(), b"\xff" * 16)
        sim.terminate()
        # Once it has ended, the directory is free again.
        self.assertEqual(self.run_service("-d").returncode, 0)

    def test_service_modes(self):
        sim, pos = self.start()
        self.assertEqual(pos.call(51, 1), (0, 1, VERSION))
        sim.terminate()
        first_key = self.device_key()
        memory = read_file(os.path.join(self.dir, "eeprom"))

        dump = self.run_service("-d")
        self.assertEqual((dump.returncode, dump.stdout, dump.stderr), (0, b"", b""))
        self.assertEqual(read_file(os.path.join(self.dir, "eeprom")), memory)

        erase = self.run_service("-c")
        self.assertEqual((erase.returncode, erase.stdout, erase.stderr), (0, b"", b""))
        self.assertEqual(read_file(os.path.join(self.dir, "eeprom")), b"\xff" * 4096)

        # An unknown switch runs the register normally; it draws a new key.
        sim, pos = self.start("-x")
        code, _, data = pos.call(50, 2)
        self.assertEqual(code, 0)
        self.assertEqual(data[11:], self.device_key())
        self.assertNotEqual(data[11:], first_key)
        self.assertNotEqual(data[11:], b"\xff" * 16)

    def test_link_only_mode(self):
        # A card taken out (its directory removed) stays out.
        self.run_service("-d")
        os.rmdir(os.path.join(self.dir, "card"))

        sim, pos = self.start("-s")
        self.assertEqual(pos.call(100, 9), (10, 9, b""))
        self.assertEqual(pos.call(21, 10, b"\x01"), (10, 10, b""))
        self.assertEqual(pos.call(48, 11), (13, 11, b""))
        # Nothing was loaded: no key.
        self.assertEqual(pos.call(50, 12), (25, 12, b""))
        self.assertEqual(pos.call(51, 13), (0, 13, VERSION))
        self.assertFalse(os.path.exists(os.path.join(self.dir, "card")))
        sim.terminate()


if __name__ == "__main__":
    sys.exit(run_tests(__doc__))
