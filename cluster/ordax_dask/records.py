"""Records of an input as the job reads them: where ranges may start, how samples are taken,
and what cannot be split at all.

A record is a line ended by an end byte (LF, or NUL with -z; CSV records are lines, as
ordax-dask refuses CSV whose quoted fields hold line ends), or a fixed number of bytes with
--record-size. Nothing here compares records: ordax does that.
"""

import dataclasses
import os
import random

READ_STEP = 1 << 16


@dataclasses.dataclass(frozen=True)
class RecordForm:
    end: bytes = b"\n"   # the end byte of a line; None for fixed records
    size: int = None     # bytes of a fixed record

    def boundary(self, handle, position, file_size):
        """The first record boundary at or after position (0 and file_size are ones)."""
        if position <= 0:
            return 0
        if position >= file_size:
            return file_size
        if self.size is not None:
            return min(file_size, -(-position // self.size) * self.size)
        at = position - 1
        while at < file_size:
            handle.seek(at)
            chunk = handle.read(READ_STEP)
            found = chunk.find(self.end)
            if found >= 0:
                return at + found + 1
            at += len(chunk)
        return file_size

    def split(self, data):
        """The records of a whole sorted output or sample file."""
        if self.size is not None:
            return [data[at:at + self.size] for at in range(0, len(data), self.size)]
        records = data.split(self.end)
        if records and records[-1] == b"":
            records.pop()
        return records

    def join(self, records):
        if self.size is not None:
            return b"".join(records)
        return b"".join(record + self.end for record in records)


def header_length(path, form):
    """The bytes of an input's first record with its end byte (--header's header): 0 for an
    empty input."""
    file_size = os.path.getsize(path)
    if file_size == 0:
        return 0
    with open(path, "rb") as handle:
        return form.boundary(handle, 1, file_size)


def split_ranges(path, form, split_size, first=0):
    """The byte ranges (start, length) of one input from byte first on, each of whole
    records, in order."""
    file_size = os.path.getsize(path)
    if file_size <= first:
        return []
    ranges = []
    with open(path, "rb") as handle:
        start = first
        while start < file_size:
            stop = form.boundary(handle, start + split_size, file_size)
            ranges.append((start, stop - start))
            start = stop
    return ranges


def read_record(handle, form, at, stop):
    """The record that begins at offset at of a range ending at stop, without its end byte."""
    if form.size is not None:
        handle.seek(at)
        return handle.read(min(form.size, stop - at))
    record = bytearray()
    handle.seek(at)
    while at < stop:
        chunk = handle.read(min(READ_STEP, stop - at))
        found = chunk.find(form.end)
        if found >= 0:
            record += chunk[:found]
            break
        record += chunk
        at += len(chunk)
    return bytes(record)


def sample_range(path, start, length, form, count, seed):
    """count records of a range, each the first to begin at or after a random offset (the
    range's first when none does); the same seed gives the same sample."""
    if length == 0:
        return []
    chooser = random.Random(seed)
    stop = start + length
    records = []
    with open(path, "rb") as handle:
        for _ in range(count):
            if form.size is not None:
                whole = length // form.size
                if whole == 0:
                    break
                at = start + chooser.randrange(whole) * form.size
            else:
                at = form.boundary(handle, start + chooser.randrange(length), stop)
                if at >= stop:
                    at = start
            records.append(read_record(handle, form, at, stop))
    return records


def pick_splitters(sorted_records, parts):
    """parts - 1 records at even places of a sorted sample (fewer when the sample is empty)."""
    count = len(sorted_records)
    if count == 0 or parts < 2:
        return []
    return [sorted_records[min(count - 1, count * (i + 1) // parts)] for i in range(parts - 1)]


def dbase_table(path):
    """Why an input is a dBase table (which cannot be cut into ranges), or None."""
    with open(path, "rb") as handle:
        head = handle.read(32)
        file_size = os.fstat(handle.fileno()).st_size
    if len(head) < 12:
        return None
    version = head[0]
    word = lambda at: int.from_bytes(head[at:at + 2], "little")
    if version in (0x03, 0x83, 0xF5):
        count = int.from_bytes(head[4:8], "little")
        header, record = word(8), word(10)
        holds = header >= 33 and record >= 1 and file_size - header - count * record in (0, 1)
    elif version == 0x02:
        count, record = word(1), word(6)
        holds = record >= 1 and file_size - 521 - count * record in (0, 1)
    else:
        return None
    if holds or path.lower().endswith(".dbf"):
        return ("is a dBase table: its header and records cannot be cut into ranges; "
                "sort it with ordax")
    return None
