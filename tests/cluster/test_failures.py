"""A job that cannot be done ends with its reason and a status: refusals (exit 2) before any
data moves, and a failed ordax task with ordax's message and status, the job folder kept and
named. The command itself, as a user runs it, starts its own local cluster and is silent."""
import os
import subprocess

import pytest

from conftest import COMMAND, ordax_has
from ordax_dask.command import main
from test_records import dbase3_table


def run_main(capsys, cluster, ordax, *words):
    status = main([f"--scheduler={cluster.scheduler_address}", f"--ordax={ordax}", *words])
    return status, capsys.readouterr().err


def job_folders(folder):
    return [name for name in os.listdir(folder) if name.startswith(".ordax-dask-")]


def test_a_failed_ordax_task_fails_the_job_with_its_message_and_status(
        ordax, cluster, tied_inputs, tmp_path, capsys):
    failing = tmp_path / "ordax-failing-part-1"
    failing.write_text("#!/bin/sh\n"
                       "case \"$*\" in *part-00001*)\n"
                       "  echo \"ordax: write failed: 'part': No space left on device\" >&2\n"
                       "  exit 4;;\n"
                       "esac\n"
                       f"exec '{ordax}' \"$@\"\n")
    failing.chmod(0o755)
    output = tmp_path / "sorted"
    status, err = run_main(capsys, cluster, failing, "--parts=3", "--split-size=2K",
                           *tied_inputs(), "-o", str(output))
    assert status == 4
    lines = err.splitlines()
    assert "ordax: write failed: 'part': No space left on device" in lines
    assert "ordax-dask: (while sorting part 1)" in lines
    kept = [line for line in lines if line.startswith("ordax-dask: the job folder is kept: ")]
    assert len(kept) == 1
    folder = kept[0].split(": ", 2)[2]
    assert os.path.isdir(folder) and job_folders(tmp_path) == [os.path.basename(folder)]
    assert not output.exists()


def test_options_ordax_refuses_end_the_job_before_it_starts(
        ordax, cluster, tied_inputs, tmp_path, capsys):
    status, err = run_main(capsys, cluster, ordax, "-k0,1", *tied_inputs(),
                           "-o", str(tmp_path / "sorted"))
    assert status == 2
    assert err.startswith("ordax: ") and "the job folder" not in err
    assert job_folders(tmp_path) == []


@pytest.mark.parametrize("make, reason", [
    (lambda path: path.write_bytes(dbase3_table(4, 9)), "is a dBase table"),
    (lambda path: None, "cannot read: "),
    (lambda path: path.mkdir(), "not a regular file"),
], ids=["dbase-table", "missing", "folder"])
def test_inputs_that_cannot_be_split_are_refused(make, reason, ordax, cluster, tmp_path, capsys):
    path = tmp_path / "input"
    make(path)
    status, err = run_main(capsys, cluster, ordax, str(path), "-o", str(tmp_path / "sorted"))
    assert status == 2
    assert err.startswith(f"ordax-dask: {path}") or err.startswith("ordax-dask: cannot read")
    assert reason in err and job_folders(tmp_path) == []


def test_an_output_folder_that_holds_files_is_refused(ordax, cluster, tied_inputs, tmp_path,
                                                      capsys):
    output = tmp_path / "sorted"
    output.mkdir()
    (output / "old").write_bytes(b"kept\n")
    status, err = run_main(capsys, cluster, ordax, *tied_inputs(), "-o", str(output))
    assert status == 2 and "exists" in err
    assert os.listdir(output) == ["old"]


def test_an_ordax_named_that_a_worker_lacks_is_refused(cluster, tied_inputs, tmp_path, capsys):
    status, err = run_main(capsys, cluster, tmp_path / "no-such-ordax", *tied_inputs(),
                           "-o", str(tmp_path / "sorted"))
    assert status == 2
    assert err.startswith(f"ordax-dask: {tmp_path / 'no-such-ordax'}: no ordax program")
    assert job_folders(tmp_path) == []


def test_one_file_is_not_written_over_a_folder(ordax, cluster, tied_inputs, tmp_path, capsys):
    output = tmp_path / "sorted"
    output.mkdir()
    status, err = run_main(capsys, cluster, ordax, "--single-file", *tied_inputs(),
                           "-o", str(output))
    assert status == 2 and "is a folder" in err
    assert os.listdir(output) == [] and job_folders(tmp_path) == []


@pytest.mark.parametrize("second_header, reason", [
    (b"value,word\n", "the inputs' headers place that column differently"),
    (b"value,value\n", "the header has two columns of that name"),
    (b"word,other\n", "the header has no column of that name"),
])
def test_a_column_name_the_headers_do_not_place_alike_is_refused(
        second_header, reason, ordax, cluster, tmp_path, capsys):
    first = tmp_path / "first.csv"
    first.write_bytes(b"word,value\nb,2\na,1\n")
    second = tmp_path / "second.csv"
    second.write_bytes(second_header + b"c,3\n")
    status, err = run_main(capsys, cluster, ordax, "--csv", "--header", "-k", "value,n",
                           str(first), str(second), "-o", str(tmp_path / "sorted"))
    assert status == 2 and reason in err
    assert not os.path.exists(tmp_path / "sorted") and job_folders(tmp_path) == []


def test_csv_with_a_line_end_in_quotes_is_refused(ordax, cluster, tmp_path, capsys):
    if not ordax_has("--csv"):
        pytest.skip("this ordax has no --csv yet")
    path = tmp_path / "input.csv"
    path.write_bytes(b'a,1\n"two\nlines",2\nc,3\n' * 200)
    status, err = run_main(capsys, cluster, ordax, "--csv", "--split-size=1K", str(path),
                           "-o", str(tmp_path / "sorted"))
    assert status == 2 and "line end" in err


def test_the_command_sorts_on_a_local_cluster_of_its_own_and_says_nothing(
        ordax, tied_inputs, tmp_path):
    inputs = tied_inputs()
    output = tmp_path / "sorted"
    # The ordax of the same build is found beside the command; another one is named.
    beside = os.path.join(os.path.dirname(COMMAND), "ordax")
    naming = [] if os.path.realpath(beside) == os.path.realpath(ordax) else [f"--ordax={ordax}"]
    done = subprocess.run([COMMAND, "--local-workers=2", *naming, "-k2,2n", "-s",
                           "--split-size=4K", *inputs, "-o", str(output), "--single-file"],
                          capture_output=True, cwd=tmp_path)
    assert (done.returncode, done.stdout, done.stderr) == (0, b"", b"")
    expected = subprocess.run([ordax, "-k2,2n", "-s", *inputs], capture_output=True, check=True)
    assert output.read_bytes() == expected.stdout
    assert job_folders(tmp_path) == []


def test_an_unreachable_scheduler_ends_the_command_with_its_reason(tied_inputs, tmp_path):
    environment = dict(os.environ, DASK_DISTRIBUTED__COMM__TIMEOUTS__CONNECT="1s")
    done = subprocess.run([COMMAND, "--scheduler=tcp://127.0.0.1:9", *tied_inputs(), "-o",
                           str(tmp_path / "sorted")], capture_output=True, env=environment)
    assert done.returncode == 2
    assert done.stderr.decode().startswith("ordax-dask: cannot reach the cluster: ")
    assert not (tmp_path / "sorted").exists()


@pytest.mark.parametrize("words, status, start", [
    (["--help"], 0, b"Usage: ordax-dask "),
    (["--version"], 0, b"ordax-dask (ORDAX for Linux) "),
    (["-m", "a", "-o", "b"], 2, b""),
])
def test_the_command_answers_help_version_and_usage_errors(words, status, start):
    done = subprocess.run([COMMAND, *words], capture_output=True)
    assert done.returncode == status
    assert done.stdout.startswith(start)
    if status:
        assert done.stderr.startswith(b"ordax-dask: ") and b"Try 'ordax-dask --help'" in done.stderr
