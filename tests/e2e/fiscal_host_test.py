#!/usr/bin/env python3
"""End-to-end scenarios of the POS side: fiscal-host drives a fresh
simulated register through a working day, and its --json answers are read
back with the json module.

Usage: fiscal_host_test.py PATH-TO-fiscal-sim PATH-TO-fiscal-host
"""

import sys

from simlib import INN, REGISTRATION, REGNUM, SERIAL, SimTestCase, run_tests

SALE = [
    ["receipt", "open", "--type", "sale"],
    ["item", "--name", "ХЛЕБ", "--price", "12.50", "--qty", "2", "--unit", "шт", "--tax", "1",
     "--section", "1"],
    ["item", "--name", "МОЛОКО", "--price", "89.90", "--qty", "1.000", "--tax", "1"],
    ["receipt", "close", "--cash", "200.00"],
]


def block(lines, first, last="--- cut ---"):
    """The lines from the last one starting with first up to the next last."""
    start = max(i for i, line in enumerate(lines) if line.startswith(first))
    return lines[start:lines.index(last, start)]


class DemoDayTest(SimTestCase):
    def test_a_day_from_the_factory_to_the_x_report(self):
        self.start_simulator()
        host = self.host()

        serial = host.ok(self, "set-serial", SERIAL)
        self.assertEqual([(a["command"], a["code"], a["name"]) for a in serial],
                         [(63, 0, "OK")])
        registration = host.ok(self, *REGISTRATION)[-1]
        shift = host.ok(self, "shift", "open")[-1]
        self.assertEqual((registration["command"], registration["fields"]["docNumber"]), (9, 1))
        self.assertEqual((shift["command"], shift["fields"]["docNumber"]), (18, 2))
        self.assertEqual(shift["fields"]["shiftNumber"], 1)

        for step in SALE:
            answers = host.ok(self, *step)
        close = answers[-1]
        self.assertEqual(close["command"], 22)
        self.assertEqual(
            {k: close["fields"][k] for k in ("docNumber", "shiftNumber", "receiptNumber",
                                             "total", "change")},
            {"docNumber": 3, "shiftNumber": 1, "receiptNumber": 1, "total": "114.90",
             "change": "85.10"},
        )
        signs = [a["fields"]["fiscalSign"] for a in (registration, shift, close)]
        self.assertEqual(len(set(signs)), 3, signs)
        self.assertNotIn(0, signs)

        report = host.ok(self, "report", "x")
        self.assertEqual([(a["command"], a["code"]) for a in report], [(177, 0)])

        status = host.ok(self, "status", "extended")[0]["fields"]
        self.assertEqual((status["serial"], status["lastDocNumber"], status["receiptsInShift"]),
                         (SERIAL, 3, 1))
        self.assertEqual(host.ok(self, "status")[0]["fields"]["cashInDrawer"], "114.90")

        lines = self.paper_lines()
        # Each document carries the number and the fiscal sign (ten digits)
        # its answer gave.
        for title, answer in (("Отчет о фискализации", registration),
                              ("Открытие смены", shift)):
            printed = block(lines, title)
            self.assertIn("ФП %010d" % answer["fields"]["fiscalSign"], printed)
            self.assertIn("ФД %d ТЕРНА-5-К %s" % (answer["fields"]["docNumber"], SERIAL), printed)
        receipt = block(lines, "ФИСКАЛЬНЫЙ КАССОВЫЙ ЧЕК")
        for line in ("ХЛЕБ", "12.50 x 2 шт = 25.00", "МОЛОКО", "89.90 x 1 = 89.90",
                     "ИТОГО 114.90", "НАЛИЧНЫМИ 200.00", "СДАЧА 85.10", "НДС 20% 19.16",
                     "ИНН " + INN, "ФН " + REGNUM, "ФД 3 ТЕРНА-5-К " + SERIAL,
                     "ФП %010d" % close["fields"]["fiscalSign"]):
            self.assertIn(line, receipt)
        self.assertIn("ПРОДАЖА ЧЕК 1 СМЕНА 1", receipt)
        x_report = block(lines, "X-Отчет")
        for line in ("СМЕНА 1", "ВСЕГО ЧЕКОВ 1", "ПРОДАЖ 1 НА 114.90", "НАЛ. В КАССЕ 114.90",
                     "НДС 20% 19.16", "ТЕРНА-5-К " + SERIAL):
            self.assertIn(line, x_report)


class JsonAnswersTest(SimTestCase):
    """Every kind of answer comes out as one JSON object per request."""

    def test_answers_of_each_kind(self):
        self.start_simulator()
        host = self.host()
        self.prepare_register(host)

        status = host.ok(self, "status")
        self.assertEqual(len(status), 1)
        self.assertEqual(status[0]["command"], 16)
        self.assertEqual(
            {k: status[0]["fields"][k] for k in ("shiftOpen", "shiftNumber", "receiptsInShift",
                                                 "shiftOpenDocNumber", "cashInDrawer")},
            {"shiftOpen": True, "shiftNumber": 1, "receiptsInShift": 0, "shiftOpenDocNumber": 2,
             "cashInDrawer": "0.00"},
        )
        extended = host.ok(self, "status", "extended")[0]["fields"]
        self.assertIn("shiftOpen", extended["flagsSet"])
        self.assertEqual((extended["registrationCount"], extended["openDocType"]), (1, 0))

        cashier = host.ok(self, "table", "read", "cashiers", "20")[0]
        self.assertEqual(cashier["command"], 1)
        self.assertEqual(
            (cashier["fields"]["number"], cashier["fields"]["rights"], cashier["fields"]["name"]),
            (20, "0x03ff", "ЦТО"),
        )
        self.assertNotIn("password", cashier["fields"])

        taxes = host.ok(self, "reg-data", "tax1", "tax2")
        self.assertEqual(
            [(t["fields"]["name"], t["fields"]["kind"], t["fields"]["rate"],
              t["fields"]["taxName"]) for t in taxes],
            [("tax rate 1", "included", "20.00", "НДС 20%"),
             ("tax rate 2", "none", "0.00", "БЕЗ НДС")],
        )

        report = host.ok(self, "report", "x")[0]
        self.assertEqual((report["command"], report["request"], report["name"]),
                         (177, "report", "OK"))

        # Refusals: the code, its name, and the data that comes with it.
        refusals = [
            (["receipt", "close"], 22, 29, "NO_DOCUMENT_OPEN", "no document open"),
            (["shift", "open"], 17, 26, "SHIFT_OPEN", "shift open"),
            (["report", "shifts", "7", "9"], 177, 17, "NOTHING_TO_SHOW",
             "no shift or nothing in the range"),
        ]
        for args, command, code, name, text in refusals:
            with self.subTest(args=args):
                run = host.run(*args)
                self.assertEqual(run.returncode, 1, run)
                self.assertEqual(
                    (run.last()["command"], run.last()["code"], run.last()["name"],
                     run.last()["text"]),
                    (command, code, name, text),
                )
        # A receipt closed without items names the element it misses.
        host.ok(self, "receipt", "open", "--type", "sale")
        run = host.run("receipt", "close")
        self.assertEqual((run.returncode, run.last()["code"]), (1, 37), run)
        self.assertEqual(run.last()["name"], "ELEMENT_MISSING")
        self.assertEqual(run.last()["fields"], {"missingTag": 11059, "missing": "receipt items"})


if __name__ == "__main__":
    sys.exit(run_tests(__doc__))
