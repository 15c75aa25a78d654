"""The ordax-dask command: reads the command line, reaches the cluster (a scheduler's address,
or a LocalCluster of worker processes it starts), runs the job's tasks and reports."""

import logging
import os
import sys
import uuid

from ordax_dask import options, steps
from ordax_dask.version import VERSION

USAGE = """\
Usage: ordax-dask [ORDAX OPTION]... [--scheduler=ADDRESS | --local-workers=N]
                  [--parts=P] [--sample=K] [--split-size=SIZE] [--single-file]
                  INPUT... -o OUTPUT
  or:  ordax-dask [OPTION]... --files0-from=F -o OUTPUT
Sort the INPUT files on a Dask cluster, with ordax's ordering options, into the bytes
one ordax run on the inputs (in their order) writes: OUTPUT/part-00000, part-00001, ...
in order, or with --single-file the whole of it as OUTPUT.

The cluster:
      --scheduler=ADDRESS   the scheduler of a running cluster (tcp://HOST:PORT);
                              without it DASK_SCHEDULER_ADDRESS, else a local cluster
      --local-workers=N     start a cluster of N worker processes on this machine
                              (default: up to 4), ORDAX_THREADS split between them
The job:
      --parts=P             sort into P parts (default: the cluster's threads)
      --sample=K            sample K records of each range to choose the parts (100)
      --split-size=SIZE     cut each input into ranges of about SIZE bytes (128M;
                              K, M, G, T)
      --single-file         write OUTPUT as one file instead of a folder of parts
      --job-dir=DIR         make the job folder in DIR (default: beside OUTPUT)
      --scratch=DIR         cut and sort the pieces in DIR on each worker (node-local
                              scratch) and send them through Dask, instead of
                              through the job folder
      --ordax=PATH          the ordax program on the workers (default: the one
                              installed beside ordax-dask, else ordax on their PATH)
      --help                display this help and exit
      --version             output version information and exit

Every ordering option of ordax(1) is passed on to each ordax task: -b -d -f -g -h -i -M
-n -R -r -V -k -t -s -u -z and their long forms, --sort, --random-source,
--record-size, --key-at, --csv, --quotes, --crlf, and -S, -T, --parallel, --batch-size,
--compress-program for each task. --header keeps each input's first record out of the
ranges and writes the first input's ahead of the records; -k NAME with --csv --header
names a column of the first input's header, which every input's header must place alike.
Inputs and OUTPUT must be on storage every worker reads and writes at the same path.
Exit status: 0 done, 2 trouble (a refused job, a failed ordax task with its status, an
unreachable cluster).

Full documentation: ordax-dask(1)
"""


def say(message):
    print(f"ordax-dask: {message}", file=sys.stderr)


def open_cluster(command):
    """(client, cluster started here or None)."""
    import dask
    from distributed import Client, LocalCluster

    # Connecting waits as long as Dask's distributed.comm.timeouts.connect says (30 s).
    if command.scheduler is not None:
        return Client(command.scheduler), None
    if command.local_workers is None and dask.config.get("scheduler-address", None):
        return Client(), None
    workers = command.local_workers or min(4, os.cpu_count() or 1)
    environment = {}
    if "ORDAX_THREADS" not in os.environ:
        environment["ORDAX_THREADS"] = str(max(1, (os.cpu_count() or 1) // workers))
    # No dashboard; the scheduler's health pages on a free port of the loopback.
    cluster = LocalCluster(n_workers=workers, threads_per_worker=1, processes=True,
                           host="127.0.0.1", dashboard_address=None,
                           scheduler_kwargs={"dashboard_address": "127.0.0.1:0"},
                           silence_logs=logging.CRITICAL, env=environment)
    return Client(cluster), cluster


def describe_job(command, parts, environment):
    job_id = uuid.uuid4().hex[:12]
    parent = command.job_dir or os.path.dirname(command.output)
    job_dir = os.path.join(parent, f".ordax-dask-{job_id}")
    random_source_file = None if command.random_source else os.path.join(job_dir, "random-source")
    added = [f"--random-source={random_source_file}"] if random_source_file else []
    ordax = command.ordax
    if ordax is None:
        beside = os.path.join(os.path.dirname(os.path.realpath(sys.argv[0])), "ordax")
        ordax = beside if os.access(beside, os.X_OK) else "ordax"
    kill_part = environment.get("ORDAX_DASK_TEST_KILL_PART")
    return {
        "id": job_id, "ordax": ordax, "ordax_named": command.ordax is not None,
        "options": command.ordax_options + added,
        "added_options": added, "inputs": command.inputs, "files0_from": command.files0_from,
        "cwd": os.getcwd(), "output": command.output, "single_file": command.single_file,
        "parts": parts, "sample": command.sample, "split_size": command.split_size,
        "job_dir": job_dir, "zero_terminated": command.zero_terminated,
        "record_size": command.record_size, "csv": command.csv, "crlf": command.crlf,
        "header": command.header, "seed": job_id,
        "kill_part": int(kill_part) if kill_part else None,
        "random_source_file": random_source_file, "scratch": command.scratch,
    }


def run_job(client, job):
    """Runs the tasks of job; the job folder's path is in job['job_dir']."""
    key = lambda step, *numbers: "-".join(["ordax", step, job["id"], *map(str, numbers)])
    ranges, job["options"] = client.submit(steps.prepare, job, key=key("prepare")).result()
    job["prepared"] = True
    samples = []
    if job["parts"] > 1:
        samples = [client.submit(steps.sample, job, number, piece, key=key("sample", number))
                   for number, piece in enumerate(ranges)]
    splitters = client.submit(steps.splitters, job, samples, key=key("splitters"))
    if job["scratch"] is None:
        folders = [client.submit(steps.partition, job, number, piece, splitters,
                                 key=key("partition", number))
                   for number, piece in enumerate(ranges)]
        parts = [client.submit(steps.sort_part, job, part, folders, key=key("part", part))
                 for part in range(job["parts"])]
    else:
        cut = [client.submit(steps.partition_to_send, job, number, piece, splitters,
                             key=key("partition", number))
               for number, piece in enumerate(ranges)]
        parts = []
        for part in range(job["parts"]):
            pieces = [client.submit(steps.piece_of, one_range, part,
                                    key=key("piece", number, part))
                      for number, one_range in enumerate(cut)]
            parts.append(client.submit(steps.sort_sent_part, job, part, pieces,
                                       key=key("part", part)))
    client.submit(steps.finish, job, parts, key=key("finish")).result()
    client.submit(steps.remove_job_folder, job, key=key("clean")).result()


def report_failure(error, job):
    """The message of a failed job; its exit status."""
    from distributed.scheduler import KilledWorker

    status = 2
    if isinstance(error, RuntimeError) and len(error.args) == 3 and \
            error.args[0] in ("refused", "ordax"):
        kind, status, message = error.args
        if kind == "refused":
            say(message)
        else:
            print(message, file=sys.stderr)
    elif isinstance(error, KilledWorker):
        say(f"workers died each time they ran the task {error.args[0]}")
    elif isinstance(error, OSError):
        say(f"{error.filename + ': ' if error.filename else ''}{error.strerror or error}")
    else:
        say(f"{type(error).__name__}: {error}")
    if job is not None and job.get("prepared"):
        say(f"the job folder is kept: {job['job_dir']}")
    return status


def main(argv=None, environment=None):
    """Runs the command on argv (the words after the program's name); the exit status."""
    argv = sys.argv[1:] if argv is None else argv
    environment = os.environ if environment is None else environment
    try:
        command = options.parse(argv, environment)
    except options.UsageError as error:
        say(str(error))
        print("Try 'ordax-dask --help' for more information.", file=sys.stderr)
        return 2
    if command.help:
        sys.stdout.write(USAGE)
        return 0
    if command.version:
        print(f"ordax-dask (ORDAX for Linux) {VERSION}")
        return 0

    try:
        import cloudpickle
        import distributed  # noqa: F401
    except ImportError as error:
        say(f"Dask distributed is needed ({error.name}: python3-distributed on Debian)")
        return 2
    from ordax_dask import records
    # The tasks travel with their code, so workers need Dask and ordax, not this package.
    # (Dask sends a function by value only when its own module is registered.)
    for module in (steps, records):
        cloudpickle.register_pickle_by_value(module)

    logging.getLogger("distributed").setLevel(logging.ERROR)
    try:
        client, cluster = open_cluster(command)
    except (OSError, TimeoutError) as error:
        say(f"cannot reach the cluster: {error}")
        return 2
    job = None
    try:
        parts = command.parts or max(1, sum(client.nthreads().values()))
        job = describe_job(command, parts, environment)
        run_job(client, job)
        return 0
    except Exception as error:  # every failure ends the job with a message and a status
        return report_failure(error, job)
    except KeyboardInterrupt:
        say("interrupted")
        if job is not None and job.get("prepared"):
            say(f"the job folder is kept: {job['job_dir']}")
        return 130
    finally:
        client.close()
        if cluster is not None:
            cluster.close()
