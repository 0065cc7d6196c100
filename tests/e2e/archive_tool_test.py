#!/usr/bin/env python3
"""End-to-end test of fiscal-archive's command line on a simulated
register's directory: dump and verify, with verify's --eeprom and --store,
and a malformed command line refused with exit status 2 before anything is
read.

Usage: archive_tool_test.py PATH-TO-fiscal-sim PATH-TO-fiscal-host PATH-TO-fiscal-archive
"""

import json
import os
import sys

from simlib import SimTestCase, run_tests


class ArchiveToolTest(SimTestCase):
    def setUp(self):
        super().setUp()
        self.sim = self.start_simulator()
        self.issued = [a["fields"]["docNumber"] for a in self.prepare_register(self.host())]
        self.sim.close()

    def test_dump_and_verify(self):
        status, out = self.archive_tool("dump", self.dir)
        self.assertEqual(status, 0, out)
        numbers = [json.loads(line)["docNumber"] for line in out.splitlines()]
        self.assertEqual(numbers, self.issued)
        store = os.path.join(self.dir, "nv", "STORAGE.INT")
        for args in ([], ["--eeprom", self.path("eeprom")], ["--store", store],
                     ["--eeprom", self.path("eeprom"), "--store", store]):
            with self.subTest(args=args):
                status, out = self.archive_tool("verify", self.dir, *args)
                self.assertEqual(status, 0, out)
                self.assertIn("every check holds", out)

    def test_a_malformed_command_line_is_refused(self):
        for args in ([], ["dump"], ["verify"], ["list", self.dir], ["dump", self.dir, "extra"],
                     ["dump", self.dir, "--eeprom", self.path("eeprom")],
                     ["verify", self.dir, "--eeprom"], ["verify", self.dir, "--card", "x"]):
            with self.subTest(args=args):
                self.assertEqual(self.archive_tool(*args), (2, ""))

    def test_a_missing_archive_fails_verify(self):
        status, out = self.archive_tool("verify", self.path("nothing-here"))
        self.assertEqual(status, 1, out)


if __name__ == "__main__":
    sys.exit(run_tests(__doc__))
