"""ordax-dask writes the bytes of one ordax run on its inputs (each file's records in turn),
for a table of option sets and part counts, with a sample small enough that the parts are
uneven and ranges small enough that every input is cut many times; and still does when a
worker process is killed in the middle of the job."""
import os
import random
import struct
import time

import pytest

from conftest import ordax_has
from ordax_dask.command import main

OPTION_SETS = [
    pytest.param([], id="plain"),
    pytest.param(["-k2,2n"], id="numeric-field"),
    pytest.param(["-s", "-k1,1"], id="stable-first-field"),
    pytest.param(["-u"], id="unique"),
    pytest.param(["-u", "-k3,3"], id="unique-key"),
    pytest.param(["-r"], id="reverse"),
    pytest.param(["-t", " ", "-k2,2nr", "-k1,1f"], id="separator-keys"),
    pytest.param(["-R", "--random-source=SOURCE"], id="random"),
    pytest.param(["-z"], id="zero-terminated"),
    pytest.param(["--record-size=8", "--key-at=1,4,i32"], id="fixed-i32"),
    pytest.param(["--record-size=8", "--key-at=5,4,packed"], id="fixed-packed"),
]


def fixed_records(chooser, count):
    """8-byte records: a little-endian i32 of few values, then a packed decimal of few."""
    out = bytearray()
    for _ in range(count):
        number = chooser.choice([0, 1, -1, 7, -70000, 2 ** 31 - 1])
        packed = chooser.choice([b"\x00\x00\x12\x3c", b"\x00\x00\x12\x3d", b"\x00\x00\x00\x0c"])
        out += struct.pack("<i", number) + packed
    return bytes(out)


def make_inputs(tmp_path, options, tied_inputs):
    if "--record-size=8" in options:
        chooser = random.Random(8)
        paths = []
        for name, count in (("first", 2000), ("empty", 0), ("last", 300)):
            path = tmp_path / name
            path.write_bytes(fixed_records(chooser, count))
            paths.append(str(path))
        return paths
    return tied_inputs(b"\0" if "-z" in options else b"\n")


def with_source(options, tmp_path):
    source = tmp_path / "random-bytes"
    source.write_bytes(bytes(random.Random(3).randrange(256) for _ in range(64)))
    return [word.replace("SOURCE", str(source)) for word in options]


def read_output(output, single_file):
    if single_file:
        return output.read_bytes(), 1
    names = sorted(os.listdir(output))
    assert names == [f"part-{n:05d}" for n in range(len(names))]
    return b"".join((output / name).read_bytes() for name in names), len(names)


@pytest.mark.parametrize("parts", [1, 3, 16])
@pytest.mark.parametrize("options", OPTION_SETS)
def test_same_bytes_as_one_ordax(options, parts, ordax, cluster, tied_inputs, tmp_path):
    if "--record-size=8" in options and not ordax_has(*options):
        pytest.skip("this ordax has no --record-size and --key-at yet")
    options = with_source(options, tmp_path)
    inputs = make_inputs(tmp_path, options, tied_inputs)
    single_file = parts == 3
    output = tmp_path / "sorted"
    status = main([*options, f"--scheduler={cluster.scheduler_address}", f"--ordax={ordax}",
                   f"--parts={parts}", "--sample=3", "--split-size=2K", *inputs,
                   "-o", str(output), *(["--single-file"] if single_file else [])])
    assert status == 0
    got, count = read_output(output, single_file)
    expected = run(ordax, *options, *inputs)
    assert got == expected
    assert count == (1 if single_file else parts)
    assert not [name for name in os.listdir(tmp_path) if name.startswith(".ordax-dask")]


def csv_with_header(chooser, header, count):
    rows = [header]
    for _ in range(count):
        word = chooser.choice(["a", "b, c", "d\"\"e", "'90s"])
        rows.append(f'"{word}",{chooser.choice([3, 1, 2, -1])},{chooser.randrange(5)}\n'.encode())
    return b"".join(rows)


@pytest.mark.parametrize("parts", [1, 3, 16])
@pytest.mark.parametrize("options", [
    pytest.param(["--csv", "-k2,2n"], id="csv-numeric-column"),
    pytest.param(["--csv", "--crlf", "-s", "-k3,3r"], id="csv-crlf-stable"),
    pytest.param(["--record-size=8", "--key-at=1,4,i32"], id="fixed-i32"),
])
def test_a_header_is_kept_out_and_the_first_written_first(options, parts, ordax, cluster,
                                                          tmp_path):
    """Each input's first record is its header: none is sorted, the first input's is written
    ahead of the records, as one ordax --header run writes them."""
    chooser = random.Random(parts)
    fixed = "--record-size=8" in options
    contents = {
        "first": b"HEADER01" + fixed_records(chooser, 900) if fixed else
        csv_with_header(chooser, b"word,value,small\n", 900),
        "empty": b"",
        "only-header": b"HEADER02" if fixed else b"other,names,here",
        "last": b"HEADER03" + fixed_records(chooser, 200) if fixed else
        csv_with_header(chooser, b"w,v,s\n", 200),
    }
    inputs = []
    for name, data in contents.items():
        if "--crlf" in options:
            data = data.replace(b"\n", b"\r\n")
        (tmp_path / name).write_bytes(data)
        inputs.append(str(tmp_path / name))
    single_file = parts == 3
    output = tmp_path / "sorted"
    status = main([*options, "--header", f"--scheduler={cluster.scheduler_address}",
                   f"--ordax={ordax}", f"--parts={parts}", "--sample=3", "--split-size=2K",
                   *inputs, "-o", str(output), *(["--single-file"] if single_file else [])])
    assert status == 0
    got, _ = read_output(output, single_file)
    assert got == run(ordax, *options, "--header", *inputs)
    assert got.startswith(b"HEADER01" if fixed else b"word,value,small")


@pytest.mark.parametrize("parts", [1, 3, 16])
def test_columns_named_by_the_header_sort_as_one_ordax_names_them(parts, ordax, cluster,
                                                                   tmp_path):
    """-k NAME with --csv --header: the column the headers name (the same place in each),
    with letters after the comma, gives the bytes of one ordax run naming it."""
    chooser = random.Random(parts)
    inputs = []
    for name, count in (("first", 700), ("last", 300)):
        path = tmp_path / name
        path.write_bytes(csv_with_header(chooser, b'word,"val""ue",small\n', count))
        inputs.append(str(path))
    options = ["--csv", "--header", "-k", 'val"ue,nr', "-k", "small", "-k", "word,f"]
    output = tmp_path / "sorted"
    status = main([*options, f"--scheduler={cluster.scheduler_address}", f"--ordax={ordax}",
                   f"--parts={parts}", "--sample=3", "--split-size=2K", *inputs,
                   "-o", str(output), "--single-file"])
    assert status == 0
    assert output.read_bytes() == run(ordax, *options, *inputs)


def test_a_named_column_of_empty_inputs_sorts_nothing(ordax, cluster, tmp_path):
    """Empty inputs have no header to name a column by; as with ordax, nothing is written."""
    empty = tmp_path / "empty.csv"
    empty.write_bytes(b"")
    output = tmp_path / "sorted"
    status = main(["--csv", "--header", "-k", "price,nr",
                   f"--scheduler={cluster.scheduler_address}", f"--ordax={ordax}", "--parts=3",
                   str(empty), "-o", str(output), "--single-file"])
    assert status == 0
    assert output.read_bytes() == b"" == run(ordax, "--csv", "--header", "-k", "price,nr",
                                            str(empty))


def run(ordax, *arguments):
    import subprocess

    done = subprocess.run([ordax, *arguments], capture_output=True, check=True)
    return done.stdout


@pytest.mark.parametrize("parts", [3, 16])
@pytest.mark.parametrize("options", [
    pytest.param([], id="plain"),
    pytest.param(["-s", "-k1,1"], id="stable-first-field"),
    pytest.param(["-u", "-k3,3"], id="unique-key"),
    pytest.param(["-z"], id="zero-terminated"),
])
def test_pieces_sent_through_dask_give_the_same_bytes(options, parts, ordax, cluster,
                                                       tied_inputs, tmp_path):
    inputs = tied_inputs(b"\0" if "-z" in options else b"\n")
    scratch = tmp_path / "node-local"
    scratch.mkdir()
    output = tmp_path / "sorted"
    status = main([*options, f"--scheduler={cluster.scheduler_address}", f"--ordax={ordax}",
                   f"--parts={parts}", "--sample=3", "--split-size=2K", f"--scratch={scratch}",
                   *inputs, "-o", str(output)])
    assert status == 0
    assert read_output(output, False) == (run(ordax, *options, *inputs), parts)
    assert os.listdir(scratch) == [], "each task removes its scratch folder"


@pytest.mark.parametrize("scratch", [False, True], ids=["shared-pieces", "sent-pieces"])
def test_a_worker_killed_in_the_middle_changes_no_byte(scratch, ordax, cluster, tied_inputs,
                                                       tmp_path, monkeypatch):
    inputs = tied_inputs()
    before = worker_addresses(cluster)
    monkeypatch.setenv("ORDAX_DASK_TEST_KILL_PART", "2")
    output = tmp_path / "sorted"
    (tmp_path / "node-local").mkdir()
    status = main([f"--scheduler={cluster.scheduler_address}", f"--ordax={ordax}", "-k2,2n",
                   "--parts=5", "--sample=3", "--split-size=2K", *inputs, "-o", str(output),
                   *([f"--scratch={tmp_path / 'node-local'}"] if scratch else [])])
    assert status == 0
    got, count = read_output(output, False)
    assert got == run(ordax, "-k2,2n", *inputs)
    assert count == 5
    # The third part's task killed its worker process; its nanny started another.
    deadline = time.monotonic() + 60
    while worker_addresses(cluster) == before and time.monotonic() < deadline:
        time.sleep(0.2)
    assert worker_addresses(cluster) != before


def worker_addresses(cluster):
    from distributed import Client

    with Client(cluster.scheduler_address) as client:
        return set(client.scheduler_info()["workers"])


def test_inputs_that_are_all_empty_give_empty_parts(ordax, cluster, tmp_path):
    inputs = [tmp_path / "a", tmp_path / "b"]
    for path in inputs:
        path.write_bytes(b"")
    output = tmp_path / "sorted"
    status = main([f"--scheduler={cluster.scheduler_address}", f"--ordax={ordax}", "--parts=3",
                   *map(str, inputs), "-o", str(output)])
    assert status == 0
    assert read_output(output, False) == (b"", 3)


def test_inputs_named_in_a_list_and_the_output_over_an_input(ordax, cluster, tied_inputs,
                                                             tmp_path, monkeypatch):
    inputs = tied_inputs()
    expected = run(ordax, "-s", "-k3,3", *inputs)
    listing = tmp_path / "inputs.list"
    listing.write_bytes(b"".join(os.path.relpath(path, tmp_path).encode() + b"\0"
                                 for path in inputs))
    monkeypatch.chdir(tmp_path)
    status = main([f"--scheduler={cluster.scheduler_address}", f"--ordax={ordax}", "-s", "-k3,3",
                   "--parts=4", "--split-size=2K", "--files0-from=inputs.list", "--single-file",
                   "-o", os.path.relpath(inputs[0], tmp_path)])
    assert status == 0
    assert open(inputs[0], "rb").read() == expected
