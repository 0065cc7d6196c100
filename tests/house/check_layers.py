#!/usr/bin/env python3
"""Checks that the firmware's folders include only the folders below them.

Usage: check_layers.py SRC_DIR. Prints one line for each include that crosses
a rule of the table and exits 1 when there is any.
"""
import pathlib
import re
import sys

# folder -> the folders it must not include ("*" other than its own: none).
FORBIDDEN = {
    "fiscal": "*",
    "board": "*",
    "serial": "*",
    "records": {"board", "config", "core", "documents", "hostlink", "printing",
                "reports", "storage", "tables", "workers", "app"},
    "config": {"core", "workers", "documents", "storage", "hostlink", "app"},
    "documents": {"storage", "workers", "hostlink", "app"},
}

INCLUDE = re.compile(r'^\s*#\s*include\s+"([a-z_]+)/')


def crossings(src):
    for path in sorted(src.glob("*/*")):
        folder = path.parent.name
        rule = FORBIDDEN.get(folder)
        if rule is None or path.suffix not in (".h", ".cc"):
            continue
        for number, line in enumerate(path.read_text().splitlines(), 1):
            match = INCLUDE.match(line)
            if not match or match.group(1) == folder:
                continue
            if rule == "*" or match.group(1) in rule:
                yield f"{path.relative_to(src)}:{number}: includes {match.group(1)}/"


def main():
    src = pathlib.Path(sys.argv[1])
    found = list(crossings(src))
    for line in found:
        print(line)
    if not any(src.glob("*/*.h")):
        print(f"no headers under {src}")
        return 1
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
