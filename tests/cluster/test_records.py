"""Record boundaries, samples and splitters, without a cluster: ranges tile each input and
begin only where a record begins; samples are whole records and repeat with their seed; a
dBase table is recognised by its header."""
import random
import struct

import pytest

from ordax_dask import records

LINES = records.RecordForm(end=b"\n")


@pytest.mark.parametrize("form, data", [
    (LINES, b"short\n" + b"x" * 200_000 + b"\n" + b"a\nbb\n" * 3000 + b"no end"),
    (records.RecordForm(end=b"\0"), b"one\0two\nstill two\0" * 2000),
    (records.RecordForm(end=None, size=7), bytes(range(256)) * 40),
    (records.RecordForm(end=None, size=7), bytes(7 * 300 + 3)),  # a short last record
    (LINES, b"\n\n\n\n"),
], ids=["long-lines", "nul-ends", "fixed", "fixed-short-end", "empty-lines"])
@pytest.mark.parametrize("split_size", [1, 5, 4096, 10 ** 9])
def test_ranges_tile_the_input_at_record_starts(form, data, split_size, tmp_path):
    path = tmp_path / "input"
    path.write_bytes(data)
    ranges = records.split_ranges(str(path), form, split_size)
    at = 0
    for start, length in ranges:
        assert start == at and length > 0
        if start > 0:
            if form.size:
                assert start % form.size == 0
            else:
                assert data[start - 1:start] == form.end
        at += length
    assert at == len(data)


def test_an_empty_input_has_no_range(tmp_path):
    (tmp_path / "empty").write_bytes(b"")
    assert records.split_ranges(str(tmp_path / "empty"), LINES, 10) == []


def test_samples_are_whole_records_of_their_range_and_repeat(tmp_path):
    lines = [f"line {n} {'y' * (n % 97)}".encode() for n in range(3000)]
    path = tmp_path / "input"
    path.write_bytes(b"\n".join(lines) + b"\n")
    ranges = records.split_ranges(str(path), LINES, 10_000)
    assert len(ranges) > 3
    start, length = ranges[2]
    within = set(bytes(path.read_bytes()[start:start + length]).split(b"\n"))
    first = records.sample_range(str(path), start, length, LINES, 50, "seed:2")
    assert len(first) == 50 and set(first) <= within
    assert records.sample_range(str(path), start, length, LINES, 50, "seed:2") == first
    assert records.sample_range(str(path), start, length, LINES, 50, "seed:3") != first


def test_splitters_are_spread_over_the_sorted_sample():
    assert records.pick_splitters([b"a", b"b", b"c", b"d", b"e", b"f"], 3) == [b"c", b"e"]
    assert records.pick_splitters([b"a"], 4) == [b"a", b"a", b"a"]
    assert records.pick_splitters([], 4) == []
    assert records.pick_splitters([b"a", b"b"], 1) == []


def dbase3_table(count, record_length, end_byte=True):
    fields = b"NAME" + bytes(7) + b"C" + bytes(4) + bytes([record_length - 1]) + bytes(15)
    header_length = 32 + len(fields) + 1
    header = bytes([0x03, 124, 1, 2]) + struct.pack("<IHH", count, header_length,
                                                     record_length) + bytes(20)
    rows = b"".join(b" " + bytes([65 + n % 26]) * (record_length - 1) for n in range(count))
    return header + fields + b"\r" + rows + (b"\x1a" if end_byte else b"")


@pytest.mark.parametrize("name, data, is_table", [
    ("t.dat", dbase3_table(5, 11), True),
    ("t.dat", dbase3_table(5, 11, end_byte=False), True),
    ("T.DBF", bytes([0x83]) + bytes(40), True),
    ("t.txt", b"\x03 looks like a table byte, but the sizes do not hold\n" * 4, False),
    ("t.txt", b"plain lines\n", False),
    ("t.dbf", b"plain lines named like a table\n", False),
    ("t.txt", b"", False),
], ids=["dbase3", "dbase3-no-end-byte", "named-memo-table", "stray-version-byte", "lines",
        "named-but-lines", "empty"])
def test_dbase_tables_are_recognised_by_their_header(name, data, is_table, tmp_path):
    path = tmp_path / name
    path.write_bytes(data)
    assert (records.dbase_table(str(path)) is not None) == is_table
