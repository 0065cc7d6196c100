"""Shared pieces of the benchmarks on the simulated register: request
payloads, and a register prepared as a POS finds it in a working day
(serial number, registration, open shift) in a directory of its own.
"""

import contextlib
import os
import shutil
import struct
import sys
import tempfile

# The end-to-end tests' folder, from which the benchmarks also take simlib
# and bridgelib once they have imported this module.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))

from simlib import ADMIN, ADMIN_PASSWORD, REGISTRATION, SERIAL, FiscalHost, Simulator  # noqa: E402


def tlv(tag, value):
    return struct.pack("<HH", tag, len(value)) + value


def vln(n):
    return n.to_bytes(max(1, (n.bit_length() + 7) // 8), "little")


def item_element(name="ХЛЕБ", price=1250, quantity=1):
    """11059: an item at price kopecks, whole quantity, tax rate 1."""
    children = (
        tlv(11030, name.encode("cp866"))
        + tlv(11079, vln(price))
        + tlv(11023, bytes([0]) + vln(quantity))
        + tlv(11199, bytes([1]))
    )
    return tlv(11059, children)


def header():
    """The administrator's cashier header."""
    return bytes([int(ADMIN)]) + struct.pack("<I", int(ADMIN_PASSWORD))


@contextlib.contextmanager
def prepared_register(sim_program, host_program, prefix):
    """Yields (scratch directory, register directory, Simulator) of a
    registered register with its shift open; all is removed afterwards."""
    tmp = tempfile.mkdtemp(prefix=prefix)
    directory = os.path.join(tmp, "register")
    sim = Simulator(os.path.abspath(sim_program), directory)
    try:
        host = FiscalHost(os.path.abspath(host_program), directory)
        for args in (["set-serial", SERIAL], REGISTRATION, ["shift", "open"]):
            run = host.run(*args)
            if run.returncode != 0:
                raise SystemExit("setting up the register failed: %r" % run)
        yield tmp, directory, sim
    finally:
        sim.close()
        shutil.rmtree(tmp, True)
