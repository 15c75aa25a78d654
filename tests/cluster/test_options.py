"""The command line: which words are ordax's options (passed on to every task, in order),
which are inputs, what ordax-dask takes for itself, and what it refuses before any task."""
import os

import pytest

from ordax_dask.options import ORDAX_LONG_OPTIONS, UsageError, parse


def absolute(name):
    return os.path.abspath(name)


@pytest.mark.parametrize("words, ordax_options, inputs", [
    (["-nr", "a", "-o", "out"], ["-n", "-r"], ["a"]),
    (["-k2,2n", "-t:", "a", "b", "-o", "out"], ["--key=2,2n", "--field-separator=:"], ["a", "b"]),
    (["-k", "2", "-t", ":", "a", "--output=out"], ["--key=2", "--field-separator=:"], ["a"]),
    (["-sk1,1", "--rev", "a", "-oout"], ["-s", "--key=1,1", "--reverse"], ["a"]),
    (["-z", "a", "-o", "out"], ["--zero-terminated"], ["a"]),
    (["-S", "10M", "--parallel=2", "a", "-o", "out"], ["--buffer-size=10M", "--parallel=2"],
     ["a"]),
    (["+1", "-2", "a", "-o", "out"], ["+1", "-2"], ["a"]),
    (["-o", "out", "--", "-n", "--x"], [], ["-n", "--x"]),
    (["--record-size=8", "--key-at", "1,4,i32", "a", "-o", "out"],
     ["--record-size=8", "--key-at=1,4,i32"], ["a"]),
    (["--csv", "-k3,3n", "a", "-o", "out"], ["--csv", "--key=3,3n"], ["a"]),
    (["-T", "tmp", "--random-source=src", "-R", "a", "-o", "out"],
     [f"--temporary-directory={absolute('tmp')}", f"--random-source={absolute('src')}", "-R"],
     ["a"]),
    (["-y", "5", "a", "-o", "out"], ["-y", "5"], ["a"]),
], ids=["letters", "key-and-separator", "arguments-apart", "cluster-and-prefix", "zero",
        "per-task-resources", "obsolete-key", "double-dash", "fixed-records", "csv",
        "paths-made-absolute", "ignored-y"])
def test_ordax_options_pass_on_in_order(words, ordax_options, inputs):
    command = parse(words, environment={})
    assert command.ordax_options == ordax_options
    assert command.inputs == [absolute(name) for name in inputs]
    assert command.output == absolute("out")


def test_own_options_are_taken_and_not_passed_on():
    command = parse(["--scheduler=tcp://h:8786", "--parts=7", "--sample", "9",
                     "--split-size=3M", "--single-file", "--job-dir=jobs", "--ordax=/x/ordax",
                     "--scratch=/local", "-u", "a", "-o", "out"], environment={})
    assert (command.scheduler, command.parts, command.sample, command.split_size) == \
        ("tcp://h:8786", 7, 9, 3 << 20)
    assert command.single_file and command.job_dir == absolute("jobs")
    assert command.ordax == "/x/ordax" and command.scratch == "/local"
    assert command.ordax_options == ["-u"]


def test_posixly_correct_ends_options_at_the_first_input():
    command = parse(["-o", "out", "a", "-n"], environment={"POSIXLY_CORRECT": "1"})
    assert command.inputs == [absolute("a"), absolute("-n")]
    assert command.ordax_options == []


@pytest.mark.parametrize("words, reason", [
    (["-m", "a", "-o", "o"], "drop -m"),
    (["-c", "a", "-o", "o"], "ordax -c"),
    (["--check=quiet", "a", "-o", "o"], "ordax -c"),
    (["--partition=s", "a", "-o", "o"], "runs itself"),
    (["a"], "-o OUTPUT is needed"),
    (["-o", "o"], "no input"),
    (["-", "-o", "o"], "standard input cannot be split"),
    (["--files0-from=l", "a", "-o", "o"], "cannot be combined"),
    (["--scheduler=x", "--local-workers=2", "a", "-o", "o"], "give one"),
    (["--parts=0", "a", "-o", "o"], "--parts"),
    (["--split-size=12Q", "a", "-o", "o"], "--split-size"),
    (["--s", "a", "-o", "o"], "ambiguous"),
    (["--nonsense", "a", "-o", "o"], "unrecognized option '--nonsense'"),
    (["-Q", "a", "-o", "o"], "invalid option -- 'Q'"),
    (["a", "-o"], "requires an argument"),
    (["-o", "o", "-o", "p", "a"], "multiple output files"),
], ids=lambda value: value if isinstance(value, str) else None)
def test_refused_before_any_task(words, reason):
    with pytest.raises(UsageError) as refused:
        parse(words, environment={})
    assert reason in str(refused.value)


def test_every_long_option_of_ordax_is_read_as_ordax_reads_it(ordax):
    """Against ordax's --help: each long option there is known here, taking an argument as
    the help shows it (--NAME=ARG: one; --NAME[=ARG], or --NAME and --NAME=WORD both: an
    optional one)."""
    import re
    import subprocess

    shown = subprocess.run([ordax, "--help"], capture_output=True, check=True).stdout.decode()
    forms = {}
    for name, bracket, equals in re.findall(r"--([a-z0-9][a-z0-9-]*)(\[?)(=?)", shown):
        forms.setdefault(name, set()).update([True, False] if bracket else [bool(equals)])
    assert len(forms) > 20
    for name, with_argument in forms.items():
        expected = {frozenset([True]): "yes", frozenset([False]): "no"}.get(
            frozenset(with_argument), "optional")
        assert ORDAX_LONG_OPTIONS.get(name) == expected, name
