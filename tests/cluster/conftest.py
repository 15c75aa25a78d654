"""What the ordax-dask tests share: the build's command, module and ordax, a local cluster of
worker processes for the module's tests, and generated inputs."""
import logging
import os
import random
import subprocess
import sys

import pytest

sys.path.insert(0, os.environ.get("ORDAX_DASK_MODULE_DIR", ""))

COMMAND = os.environ.get("ORDAX_DASK_COMMAND", "")
ORDAX = os.environ.get("ORDAX_DASK_TEST_ORDAX", "")


def ordax_has(*options):
    """Whether the ordax under test accepts these options."""
    if not ORDAX or not os.access(ORDAX, os.X_OK):
        return False
    done = subprocess.run([ORDAX, *options, os.devnull], stdin=subprocess.DEVNULL,
                          capture_output=True)
    return b"unrecognized option" not in done.stderr


@pytest.fixture(scope="session")
def ordax():
    if not ordax_has("--partition=/dev/null", "--pieces=/dev/null/x"):
        pytest.skip("no ordax with --partition to run (ORDAX_DASK_TEST_ORDAX)")
    return ORDAX


@pytest.fixture(scope="module")
def cluster():
    """A scheduler and three worker processes of one thread, restarted when killed."""
    from distributed import LocalCluster

    local = LocalCluster(n_workers=3, threads_per_worker=1, processes=True, host="127.0.0.1",
                         dashboard_address=None,
                         scheduler_kwargs={"dashboard_address": "127.0.0.1:0"},
                         silence_logs=logging.CRITICAL)
    yield local
    local.close()


def lines_with_ties(chooser, count, end=b"\n"):
    """Lines of few distinct keys: a letter field, a small number, a tag that repeats."""
    out = bytearray()
    for _ in range(count):
        letter = chooser.choice([b"a", b"b", b"B", b"c", b"", b"a a"])
        number = str(chooser.choice([0, 1, 1, 2, 10, -3, 7])).encode()
        tag = chooser.choice([b"x", b"y", b"x", b"zz"])
        out += letter + b" " + number + b" " + tag + end
    return bytes(out)


@pytest.fixture
def tied_inputs(tmp_path):
    """Three inputs with heavy ties: a large one, an empty one, one without its last end."""
    def make(end=b"\n"):
        chooser = random.Random(26)
        paths = []
        for name, count in (("first", 3000), ("empty", 0), ("last", 700)):
            data = lines_with_ties(chooser, count, end)
            if name == "last":
                data = data[:-1]
            path = tmp_path / name
            path.write_bytes(data)
            paths.append(str(path))
        return paths
    return make
