"""What each sector of the register's card holds: the FAT32 volume of its
partition (boot sector, FS information sector, the two FATs, the root
directory) and the archive file, by its offset in the file (slots, head
state, the zero part where the store journal lives, bodies). Read from a
card image with the archive on it, so that every write of a write log can
be named by what it changed."""

import os
import struct
import subprocess

import cardlog

SECTOR = cardlog.SECTOR
ARCHIVE_NAME = b"V0XD24TX   "  # the 8.3 directory name of src/storage/sd_card.h's file

# The archive's layout (src/storage/archive_layout.h): the descriptor slots
# of the documents, then the last-of-a-kind slots, copies and counters that
# a store writes in one go (the head state), then the zero part up to the
# base number, where the store journal is kept.
FIRST_SLOT = 8
HEAD_STATE = 16000008
HEAD_STATE_END = 16003171
BASE_NUMBER = 16777212
HEAD_SIZE = 16777220
SLOT_SIZE = 64

# The kinds of write, as a store makes them.
BODY, DIRECTORY, JOURNAL, SLOT, HEAD, CLOSE, FAT = (
    "body", "directory entry", "journal", "slot", "head state", "journal close", "FAT")


class CardMap:
    def __init__(self, card, partition_sector):
        self.first = partition_sector
        with open(card, "rb") as f:
            f.seek(partition_sector * SECTOR)
            boot = f.read(SECTOR)
            (bytes_per_sector, self.per_cluster, reserved, fats) = struct.unpack_from("<HBHB", boot, 11)
            if bytes_per_sector != SECTOR:
                raise ValueError("the card's sectors are %d bytes" % bytes_per_sector)
            self.fat_sectors, _, _, self.root_cluster = struct.unpack_from("<IHHI", boot, 36)
            self.fsinfo, self.backup_boot = struct.unpack_from("<HH", boot, 48)
            self.fat_start = reserved
            self.fats = fats
            self.data_start = reserved + fats * self.fat_sectors
            f.seek((partition_sector + self.fat_start) * SECTOR)
            self.fat = f.read(self.fat_sectors * SECTOR)
            self.root = self.chain(self.root_cluster)
            root = b"".join(self.read_cluster(f, c) for c in self.root)
        self.archive_first = None
        for at in range(0, len(root), 32):
            entry = root[at:at + 32]
            if entry[:11] == ARCHIVE_NAME:
                high, low = struct.unpack_from("<H", entry, 20)[0], struct.unpack_from("<H", entry, 26)[0]
                self.archive_first = high << 16 | low
                self.archive_size = struct.unpack_from("<I", entry, 28)[0]
        if self.archive_first is None:
            raise ValueError("no archive on the card")
        self.cluster_bytes = self.per_cluster * SECTOR
        self.archive_offset = {c: i * self.cluster_bytes
                               for i, c in enumerate(self.chain(self.archive_first))}
        self.root_set = set(self.root)

    def next_cluster(self, c):
        return struct.unpack_from("<I", self.fat, 4 * c)[0] & 0x0FFFFFFF

    def chain(self, first):
        out = [first]
        while True:
            n = self.next_cluster(out[-1])
            if n < 2 or n >= 0x0FFFFFF8:
                return out
            out.append(n)

    def read_cluster(self, f, c):
        f.seek((self.first + self.data_start + (c - 2) * self.per_cluster) * SECTOR)
        return f.read(self.per_cluster * SECTOR)

    def where(self, sector):
        """(region, archive offset or None) of a card sector."""
        s = sector - self.first
        if s < 0:
            return "partition table", None
        if s < self.fat_start:
            if s == 0:
                return "boot sector", None
            if s == self.fsinfo:
                return "FS information", None
            if s == self.backup_boot:
                return "backup boot sector", None
            return "reserved sectors", None
        if s < self.data_start:
            return FAT, None
        cluster = 2 + (s - self.data_start) // self.per_cluster
        if cluster in self.root_set:
            return DIRECTORY, None
        if cluster in self.archive_offset:
            return "archive", self.archive_offset[cluster] + (s - self.data_start) % self.per_cluster * SECTOR
        return "free cluster", None

    def lengthen_archive_chain(self, card):
        """Links one free cluster to the end of the archive's chain in every
        FAT of the card image, as a cut inside the kernel's allocation of a
        new cluster leaves it (the chain linked, the file's size not yet
        grown); returns the cluster."""
        last = self.chain(self.archive_first)[-1]
        spare = next(c for c in range(last + 1, len(self.fat) // 4) if self.next_cluster(c) == 0)
        with open(card, "r+b") as f:
            for value, cluster in ((spare, last), (0x0FFFFFFF, spare)):
                for offset in self.fat_entry_offsets(cluster):
                    f.seek(self.first * SECTOR + offset)
                    f.write(struct.pack("<I", value))
        return spare

    def fat_entry_offsets(self, cluster):
        """Where a cluster's entry lies in each FAT, as byte offsets of the
        partition device."""
        return [(self.fat_start + k * self.fat_sectors) * SECTOR + 4 * cluster
                for k in range(self.fats)]

    def archive_end_cluster(self):
        return self.chain(self.archive_first)[-1]

    def kind(self, entry):
        """What a write of the log is: one of the kinds above (a write to the
        zero part counts as the journal), or the region it falls in."""
        region, offset = self.where(entry.sector)
        if region != "archive":
            return region
        if offset + SECTOR > HEAD_SIZE:
            return BODY  # the first body shares a sector with the head's end
        if offset + SECTOR <= HEAD_STATE:
            return SLOT
        if offset < HEAD_STATE_END:
            return HEAD
        if offset + SECTOR <= BASE_NUMBER:
            return JOURNAL
        return "base number"


def runs(entries, kind_of):
    """The writes grouped as the card got them: consecutive sectors of one
    kind are one request; a request of zeros to the journal's place is its
    close. A list of (kind, first index, count)."""
    out = []
    for i, e in enumerate(entries):
        k = kind_of(e)
        if out and out[-1][0] == k and e.sector == entries[i - 1].sector + 1:
            out[-1][2] += 1
        else:
            out.append([k, i, 1])
    for run in out:
        if run[0] == JOURNAL and not any(entries[j].data.strip(b"\0")
                                         for j in range(run[1], run[1] + run[2])):
            run[0] = CLOSE
    return [tuple(r) for r in out]


# What fsck.fat says of every card that was not unmounted (the kernel sets the
# dirty bit at the mount and writes the free-cluster count back only at an
# unmount): anything else is a finding.
UNCLEAN_STOP = ("fsck.fat ", "Dirty bit is set.", "Automatically removing dirty bit.",
                "There are differences between boot sector and its backup.",
                "This is mostly harmless.", "Not automatically fixing this.",
                "Free cluster summary wrong", "Auto-correcting.", "Leaving filesystem unchanged.",
                "*** Filesystem was changed ***", "Writing changes.")
DIRTY_MARK_DIFFERENCE = "65:01/00"  # the boot sector's byte that the dirty mark sets


def fsck(image, mend=False):
    """fsck.fat's findings on a partition image beyond those of an unclean
    stop, one string (empty: none); with mend it also mends them (-a)."""
    done = subprocess.run(["fsck.fat", "-a" if mend else "-n", image], stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT, text=True)
    findings = []
    for line in done.stdout.splitlines():
        line = line.strip()
        if (not line or line == DIRTY_MARK_DIFFERENCE or line.startswith(image + ": ") or
                any(line.startswith(s) for s in UNCLEAN_STOP)):
            continue
        findings.append(line)
    if done.returncode not in (0, 1):
        findings.append("(exit status %d)" % done.returncode)
    return " ".join(findings)


def partition_image(card, out, first_sector, card_bytes):
    """The partition cut out of a card image (sparse), for fsck.fat and mtools."""
    cardlog.copy_sparse(card, out, first_sector * SECTOR, card_bytes - first_sector * SECTOR)
    return out
