"""The tasks of a job, as they run on the workers.

Every file a task writes appears under its final name by one rename, after it is whole, and
a task whose result is already in place returns it as it is: Dask may run a task again (its
worker died, or the worker holding its result did), and a second run changes nothing. The
job folder holds the splitters, one folder of pieces per range, and the sorted parts.

A failure is raised as RuntimeError(kind, status, message): "refused" for what the job cannot
do, "ordax" for an ordax run that failed; the command prints the message and ends with the
status.
"""

import os
import shutil
import signal
import subprocess
import uuid

from ordax_dask import records

KILL_MARK = "test-hook-killed-part-{:05d}"


def refuse(message):
    raise RuntimeError("refused", 2, message)


def job_path(job, *names):
    return os.path.join(job["job_dir"], *names)


def temporary_name(path, job=None):
    """A name that no other run of the same task uses: in the job's work folder (on the same
    file system as the job folder), or beside path."""
    folder, name = os.path.split(path)
    if job is not None:
        folder = job_path(job, "work")
    return os.path.join(folder, f".{name}.{uuid.uuid4().hex[:12]}.tmp")


def ordax_program(job):
    """The ordax the job names (--ordax), else the one beside the command, else the one on
    this worker's PATH."""
    if os.path.isfile(job["ordax"]) and os.access(job["ordax"], os.X_OK):
        return job["ordax"]
    found = None if job["ordax_named"] else shutil.which("ordax")
    if found is None:
        refuse(f"{job['ordax']}: no ordax program on this worker")
    return found


def run_ordax(job, arguments, doing):
    """Runs ordax with the job's options and arguments; a failure fails the task."""
    command = [ordax_program(job)] + job["options"] + arguments
    done = subprocess.run(command, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                          stderr=subprocess.PIPE)
    if done.returncode == 0:
        return
    message = done.stderr.decode(errors="replace").rstrip("\n")
    if done.returncode < 0:
        status = 128 - done.returncode
        message = (message + "\n" if message else "") + \
            f"ordax-dask: ordax ended by signal {-done.returncode}"
    else:
        status = done.returncode
    raise RuntimeError("ordax", status, f"{message}\nordax-dask: (while {doing})")


def write_whole(job, path, data):
    """path holds data, put in place by a rename."""
    temporary = temporary_name(path, job)
    with open(temporary, "wb") as handle:
        handle.write(data)
    os.replace(temporary, path)


def form_of(job):
    size = job["record_size"]
    return records.RecordForm(end=None if size else (b"\0" if job["zero_terminated"] else b"\n"),
                              size=size)


def prepare(job):
    """Checks what can be checked before any data moves, makes the job folder and cuts the
    inputs into ranges: [(input index, path, start, length)]."""
    inputs = job["inputs"]
    if job["files0_from"] is not None:
        try:
            with open(job["files0_from"], "rb") as handle:
                listed = handle.read().split(b"\0")
        except OSError as error:
            refuse(f"cannot read: {job['files0_from']}: {error.strerror}")
        if listed and listed[-1] == b"":
            listed.pop()
        if not listed or b"" in listed:
            refuse(f"{job['files0_from']}: no input, or an empty file name")
        inputs = [os.path.join(job["cwd"], os.fsdecode(name)) for name in listed]
    for path in inputs:
        if not os.path.exists(path):
            refuse(f"cannot read: {path}: No such file or directory")
        if not os.path.isfile(path):
            refuse(f"{path}: not a regular file: only files can be cut into ranges")
        if not os.access(path, os.R_OK):
            refuse(f"cannot read: {path}: Permission denied")
        reason = records.dbase_table(path)
        if reason:
            refuse(f"{path} {reason}")
    output = job["output"]
    if not job["single_file"] and os.path.exists(output) and \
            not (os.path.isdir(output) and not os.listdir(output)):
        refuse(f"{output}: exists; the parts go into a new folder (or use --single-file)")
    if job["single_file"] and os.path.isdir(output):
        refuse(f"{output}: is a folder; --single-file writes a file")
    if not os.path.isdir(os.path.dirname(output)):
        refuse(f"{os.path.dirname(output)}: no such folder for the output")

    if job.get("header") and job.get("csv"):
        job = dict(job, options=named_columns(job, inputs))
    # ordax checks its own options, on an empty input.
    user_options = [word for word in job["options"] if word not in job["added_options"]]
    run_ordax(dict(job, options=user_options), ["-o", os.devnull, "--", os.devnull],
              "checking the options")

    os.makedirs(job_path(job, "ranges"))
    os.makedirs(job_path(job, "parts"))
    os.makedirs(job_path(job, "work"))
    if job["random_source_file"]:
        write_whole(job, job["random_source_file"], os.urandom(4096))
    form = form_of(job)
    ranges = []
    header = None
    for index, path in enumerate(inputs):
        first = records.header_length(path, form) if job.get("header") else 0
        if first and form.size is not None and first < form.size:
            refuse(f"{path}: its header holds {first} bytes, not a whole record of {form.size}")
        if first and header is None:
            with open(path, "rb") as handle:
                header = written_header(job, handle.read(first))
        for start, length in records.split_ranges(path, form, job["split_size"], first):
            ranges.append((index, path, start, length))
    if header is not None:
        write_whole(job, job_path(job, "header"), header)
        if job.get("csv"):
            check_csv_lines(job, job_path(job, "header"))
    return ranges, job["options"]


def csv_values(record, separator, quotes):
    """The values of a CSV record's fields, as ordax reads them: a field opening with a quote
    character runs to its lone closing one, a doubled quote inside is one, and the bytes after
    the closing quote up to the separator join the value."""
    values = []
    at = 0
    while True:
        value = bytearray()
        if at < len(record) and record[at] in quotes:
            quote = record[at]
            at += 1
            while at < len(record):
                if record[at] == quote:
                    if record[at + 1:at + 2] == bytes([quote]):
                        value.append(quote)
                        at += 2
                        continue
                    at += 1
                    break
                value.append(record[at])
                at += 1
        stop = record.find(separator, at)
        stop = len(record) if stop < 0 else stop
        value += record[at:stop]
        values.append(bytes(value))
        if stop >= len(record):
            return values
        at = stop + 1


def named_columns(job, inputs):
    """The options with each -k NAME[,LETTERS] made -kN,N[LETTERS]: N the column NAME heads
    in the first input's header (ordax's rule: exact text; letters after the last comma),
    placed alike by every input's header; the tasks read ranges without one to name it."""
    separator = b","
    quotes = b'"'
    for word in job["options"]:
        name, _, argument = word.partition("=")
        if name == "--csv" and argument:
            separator = {"\\t": b"\t", "\\0": b"\0"}.get(argument, os.fsencode(argument))
        elif name == "--field-separator":
            separator = {"\\t": b"\t", "\\0": b"\0"}.get(argument, os.fsencode(argument))
        elif name == "--quotes":
            quotes += os.fsencode(argument)
    form = form_of(job)
    headers = []
    for path in inputs:
        length = records.header_length(path, form)
        if length:
            with open(path, "rb") as handle:
                header = handle.read(length)
            header = header[:-1] if header.endswith(form.end) else header
            header = header[:-1] if header.endswith(b"\r") else header
            headers.append((path, csv_values(header, separator, quotes)))
    options = []
    for word in job["options"]:
        key = word[len("--key="):] if word.startswith("--key=") else ""
        if not key or key[0] in "0123456789+-.,":
            options.append(word)
            continue
        name, letters = key, ""
        comma = key.rfind(",")
        if comma > 0 and key[comma + 1:] and not key[comma + 1:].strip("bdfghiMnRrV"):
            name, letters = key[:comma], key[comma + 1:]
        places = set()
        for path, columns in headers:
            found = [i for i, column in enumerate(columns) if column == os.fsencode(name)]
            if len(found) != 1:
                refuse(f"-k {key}: {path}: the header has "
                       f"{'two columns' if found else 'no column'} of that name")
            places.add(found[0])
        if len(places) > 1:
            refuse(f"-k {key}: the inputs' headers place that column differently")
        # Without a header every input is empty: no record is compared, any column will do.
        number = places.pop() + 1 if places else 1
        options.append(f"--key={number},{number}{letters}")
    return options


def written_header(job, header):
    """The header record as ordax writes it: with the line end of the job's form."""
    if job["record_size"]:
        return header
    end = b"\0" if job["zero_terminated"] else b"\n"
    if header.endswith(end):
        header = header[:-1]
    if job.get("crlf") and header.endswith(b"\r"):
        header = header[:-1]
    return header + (b"\r" + end if job.get("crlf") else end)


def sample(job, number, piece):
    _, path, start, length = piece
    return records.sample_range(path, start, length, form_of(job), job["sample"],
                                f"{job['seed']}:{number}")


def splitters(job, samples):
    """The splitters file: the sample sorted by ordax, parts - 1 records picked from it."""
    path = job_path(job, "splitters")
    if os.path.exists(path):
        return path
    form = form_of(job)
    sampled = [record for found in samples for record in found]
    picked = []
    if job["parts"] > 1 and sampled:
        unsorted = temporary_name("sample", job)
        in_order = temporary_name("sample-sorted", job)
        with open(unsorted, "wb") as handle:
            handle.write(form.join(sampled))
        if job.get("csv"):
            check_csv_lines(job, unsorted)
        run_ordax(job, ["-o", in_order, "--", unsorted], "sorting the sample")
        with open(in_order, "rb") as handle:
            picked = records.pick_splitters(form.split(handle.read()), job["parts"])
        os.unlink(unsorted)
        os.unlink(in_order)
    write_whole(job, path, form.join(picked))
    return path


def check_csv_lines(job, path):
    """Ranges of CSV are cut at line ends, which a quoted field may hold: ordax's partition
    mode refuses such a record in every range it cuts, and here in the sample already, before
    the sample (whose records were cut at line ends too) is sorted."""
    no_splitters = temporary_name("no-splitters", job)
    pieces = temporary_name("sample-pieces", job)
    open(no_splitters, "wb").close()
    try:
        run_ordax(job, [f"--partition={no_splitters}", f"--pieces={pieces}", "--", path],
                  "checking that the sampled CSV records are lines")
    finally:
        for leftover in (no_splitters, pieces + "00000"):
            if os.path.exists(leftover):
                os.unlink(leftover)


def partition(job, number, piece, splitters_path):
    """The folder of one range's pieces, piece-NNNNN for each part."""
    _, path, start, length = piece
    folder = job_path(job, "ranges", f"range-{number:05d}")
    if os.path.isdir(folder):
        return folder
    building = temporary_name(folder, job)
    os.mkdir(building)
    run_ordax(job, [f"--partition={splitters_path}",
                    f"--pieces={os.path.join(building, 'piece-')}",
                    f"--input-range={start},{length}", "--", path],
              f"cutting {path} at bytes {start}-{start + length} into pieces")
    try:
        os.rename(building, folder)
    except OSError:
        if not os.path.isdir(folder):
            raise
        shutil.rmtree(building)  # an earlier run of this task put its pieces in place
    return folder


def scratch_folder(job):
    """A folder of this task's own in the workers' node-local scratch."""
    folder = os.path.join(job["scratch"], f"ordax-dask-{job['id']}-{uuid.uuid4().hex[:12]}")
    os.makedirs(folder)
    return folder


def partition_to_send(job, number, piece, splitters_path):
    """One range's pieces, cut in node-local scratch and returned for Dask to send on: a
    worker that dies takes them along, and Dask cuts the range again elsewhere."""
    _, path, start, length = piece
    folder = scratch_folder(job)
    try:
        run_ordax(job, [f"--partition={splitters_path}",
                        f"--pieces={os.path.join(folder, 'piece-')}",
                        f"--input-range={start},{length}", "--", path],
                  f"cutting {path} at bytes {start}-{start + length} into pieces")
        pieces = []
        for part in range(job["parts"]):
            with open(os.path.join(folder, f"piece-{part:05d}"), "rb") as handle:
                pieces.append(handle.read())
        return pieces
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def piece_of(pieces, part):
    return pieces[part]


def put_part(job, part, inputs):
    """Sorts inputs (ordax's input arguments; None for none) into part number part."""
    path = job_path(job, "parts", f"part-{part:05d}")
    sorted_part = temporary_name(path, job)
    if inputs is None:
        open(sorted_part, "wb").close()
    else:
        run_ordax(job, ["-o", sorted_part, *inputs], f"sorting part {part}")
    header = job_path(job, "header")
    if part == 0 and os.path.exists(header):
        headed = temporary_name(path, job)
        with open(headed, "wb") as target:
            with open(header, "rb") as source:
                target.write(source.read())
            with open(sorted_part, "rb") as source:
                shutil.copyfileobj(source, target, 1 << 22)
        os.unlink(sorted_part)
        sorted_part = headed
    if job["kill_part"] == part and not os.path.exists(job_path(job, KILL_MARK.format(part))):
        open(job_path(job, KILL_MARK.format(part)), "wb").close()
        os.kill(os.getpid(), signal.SIGKILL)
    os.replace(sorted_part, path)
    return path


def sort_part(job, part, folders):
    """Part number part, sorted: its pieces from every range's folder, in input order."""
    path = job_path(job, "parts", f"part-{part:05d}")
    if os.path.exists(path):
        return path
    if not folders:
        return put_part(job, part, None)
    listing = temporary_name(f"part-{part:05d}.inputs", job)
    with open(listing, "wb") as handle:
        for folder in folders:
            handle.write(os.fsencode(os.path.join(folder, f"piece-{part:05d}")) + b"\0")
    try:
        return put_part(job, part, [f"--files0-from={listing}"])
    finally:
        os.unlink(listing)


def sort_sent_part(job, part, pieces):
    """Part number part, sorted: its pieces as Dask sent them, in input order, written one
    after the other into node-local scratch for ordax."""
    path = job_path(job, "parts", f"part-{part:05d}")
    if os.path.exists(path):
        return path
    if not pieces:
        return put_part(job, part, None)
    folder = scratch_folder(job)
    try:
        joined = os.path.join(folder, "pieces")
        with open(joined, "wb") as handle:
            for piece in pieces:
                handle.write(piece)
        return put_part(job, part, ["--", joined])
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def finish(job, parts):
    """Puts the sorted parts in place: OUTPUT/part-NNNNN, or their bytes as OUTPUT."""
    output = job["output"]
    done_mark = job_path(job, "finished")
    if os.path.exists(done_mark):
        return output
    if job["single_file"]:
        whole = temporary_name(output)
        try:
            with open(whole, "wb") as target:
                for part in parts:
                    with open(part, "rb") as source:
                        shutil.copyfileobj(source, target, 1 << 22)
                os.fsync(target.fileno())
            if os.path.exists(output):
                shutil.copymode(output, whole)
            os.replace(whole, output)
        except OSError:
            if os.path.exists(whole):
                os.unlink(whole)
            raise
    elif os.path.isdir(job_path(job, "parts")):
        os.replace(job_path(job, "parts"), output)
    open(done_mark, "wb").close()
    return output


def remove_job_folder(job):
    shutil.rmtree(job["job_dir"], ignore_errors=True)
