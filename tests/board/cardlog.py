"""The card's write log (scripts/board-run --card-log): every write that
reached the emulated card, in order, as QEMU's blklogwrites driver keeps it
in the format of the kernel's dm-log-writes.

The log starts with a superblock sector; each entry is then a sector
holding its header (sector, number of sectors, flags, data length: four
little-endian 64-bit numbers) followed by the sectors written. The emulated
SD card writes one 512-byte block at a time, so an entry is one sector of
the card. The card never flushes, so the superblock's entry count stays 0:
the entries are walked one after the other up to the first empty header (or
the end of what has been written so far)."""

import os
import struct

SECTOR = 512
HEADER = struct.Struct("<QQQQ")
FLUSH, FUA, DISCARD, MARK = 1, 2, 4, 8


class Entry:
    """One write: the card's sector it starts at and the bytes written."""
    __slots__ = ("sector", "data")

    def __init__(self, sector, data):
        self.sector = sector
        self.data = data

    @property
    def sectors(self):
        return len(self.data) // SECTOR


class LogReader:
    """Reads the entries of a log that the emulator may still be writing:
    read() gives the whole entries that arrived since the last call."""

    def __init__(self, path):
        self.path = path
        self.offset = SECTOR  # after the superblock
        self.count = 0

    def read(self):
        entries = []
        with open(self.path, "rb") as f:
            f.seek(self.offset)
            data = f.read()
        at = 0
        while at + SECTOR <= len(data):
            sector, count, flags, _ = HEADER.unpack_from(data, at)
            if sector == 0 and count == 0 and flags == 0:
                break  # the end of the log, or a header not yet written
            end = at + SECTOR + count * SECTOR
            if end > len(data):
                break  # its sectors are still on their way
            if flags & (DISCARD | MARK):
                raise ValueError("log entry %d: flags 0x%x are not writes" % (self.count, flags))
            if count:
                entries.append(Entry(sector, data[at + SECTOR:end]))
                self.count += 1
            at = end
        self.offset += at
        return entries


def read_log(path):
    return LogReader(path).read()


def apply(fd, entries, first_sector=0):
    """Writes entries into the image open as fd, whose byte 0 is the card's
    sector first_sector (a partition's image)."""
    for e in entries:
        os.pwrite(fd, e.data, (e.sector - first_sector) * SECTOR)


def extents(fd):
    """The (start, end) byte ranges of a sparse file that hold data."""
    end = os.fstat(fd).st_size
    pos = 0
    while pos < end:
        try:
            data = os.lseek(fd, pos, os.SEEK_DATA)
        except OSError:
            return
        hole = os.lseek(fd, data, os.SEEK_HOLE)
        yield data, hole
        pos = hole


def copy_sparse(src, dst, offset=0, length=None):
    """dst becomes the length bytes of src from offset (a partition cut out
    of a card, or a whole copy), holes kept: only the data is read."""
    s = os.open(src, os.O_RDONLY)
    d = os.open(dst, os.O_RDWR | os.O_CREAT | os.O_TRUNC, 0o644)
    try:
        if length is None:
            length = os.fstat(s).st_size - offset
        os.ftruncate(d, length)
        for a, b in extents(s):
            a, b = max(a, offset), min(b, offset + length)
            while a < b:
                n = min(b - a, 1 << 20)
                os.pwrite(d, os.pread(s, n, a), a - offset)
                a += n
    finally:
        os.close(s)
        os.close(d)


def same_bytes(a, b):
    """Whether two sparse files hold the same bytes (holes read as zeros)."""
    fa, fb = os.open(a, os.O_RDONLY), os.open(b, os.O_RDONLY)
    try:
        if os.fstat(fa).st_size != os.fstat(fb).st_size:
            return False
        for fd in (fa, fb):
            for start, end in extents(fd):
                while start < end:
                    n = min(end - start, 1 << 20)
                    if os.pread(fa, n, start) != os.pread(fb, n, start):
                        return False
                    start += n
        return True
    finally:
        os.close(fa)
        os.close(fb)
