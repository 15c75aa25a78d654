"""The command line of ordax-dask: its own options, the ordax options it passes on to every
ordax task, and the inputs.

The ordax options are read with ordax's own grammar (clusters of short letters, arguments
attached or in the next word, unambiguous prefixes of long names, ``--`` ending the options,
the obsolete ``+POS1 -POS2`` keys), so that the words that are inputs are the ones ordax would
take as inputs. ordax itself then checks the options it is given.
"""

import dataclasses
import os
import re

# ordax's long options: the name and whether it takes an argument ("no", "yes", "optional").
ORDAX_LONG_OPTIONS = {
    "batch-size": "yes", "buffer-size": "yes", "check": "optional",
    "compress-program": "yes", "crlf": "no", "csv": "optional", "debug": "no",
    "dictionary-order": "no", "field-separator": "yes", "files0-from": "yes",
    "general-numeric-sort": "no", "header": "no", "help": "no",
    "human-numeric-sort": "no", "ignore-case": "no", "ignore-leading-blanks": "no",
    "ignore-nonprinting": "no", "input-range": "yes", "key": "yes", "key-at": "yes",
    "merge": "no", "month-sort": "no", "numeric-sort": "no", "output": "yes",
    "parallel": "yes", "partition": "yes", "pieces": "yes", "quotes": "yes",
    "random-sort": "no", "random-source": "yes", "record-size": "yes",
    "resume-dir": "yes", "reverse": "no", "sort": "yes", "stable": "no", "stats": "no",
    "temporary-directory": "yes", "unique": "no", "version": "no", "version-sort": "no",
    "zero-terminated": "no",
}
ORDAX_SHORT_WITH_ARGUMENT = set("kSoTty")
ORDAX_SHORT = set("bcCdfghikmMnorRsStTuVyz")
SHORT_LONG_NAMES = {"k": "key", "S": "buffer-size", "o": "output", "T": "temporary-directory",
                    "t": "field-separator", "z": "zero-terminated", "m": "merge",
                    "c": "check", "C": "check"}

# ordax-dask's own long options and whether they take an argument.
OWN_LONG_OPTIONS = {
    "scheduler": "yes", "local-workers": "yes", "parts": "yes", "sample": "yes",
    "single-file": "no", "split-size": "yes", "job-dir": "yes", "ordax": "yes",
    "scratch": "yes",
}

# What a cluster job cannot do, and why.
REFUSED = {
    "merge": "-m merges presorted inputs; ordax-dask sorts them, drop -m",
    "check": "-c and -C check one input; run ordax -c on it",
    "debug": "--debug annotates standard output; ordax-dask writes files",
    "resume-dir": "--resume-dir is ordax's own restart; a cluster job retries its tasks",
    "stats": "--stats reports on one ordax run; ordax-dask runs many",
    "partition": "--partition is the step ordax-dask runs itself",
    "pieces": "--pieces is the step ordax-dask runs itself",
    "input-range": "--input-range is the step ordax-dask runs itself",
}
# Options whose argument names a file or folder: made absolute, since the tasks run elsewhere.
PATH_ARGUMENTS = {"random-source", "temporary-directory"}

SIZE_SUFFIXES = {"": 1, "K": 1 << 10, "M": 1 << 20, "G": 1 << 30, "T": 1 << 40}


class UsageError(Exception):
    """A bad command line: its message, for 'ordax-dask: MESSAGE', and exit status 2."""


@dataclasses.dataclass
class CommandLine:
    ordax_options: list = dataclasses.field(default_factory=list)  # words, in order
    inputs: list = dataclasses.field(default_factory=list)
    files0_from: str = None
    output: str = None
    scheduler: str = None
    local_workers: int = None
    parts: int = None
    sample: int = 100
    single_file: bool = False
    split_size: int = 128 << 20
    job_dir: str = None
    scratch: str = None  # node-local on each worker: the pieces then go through Dask
    ordax: str = None
    zero_terminated: bool = False
    record_size: int = None
    csv: bool = False
    crlf: bool = False
    header: bool = False  # each input's first record is a header: kept out, the first written
    random_source: bool = False
    help: bool = False
    version: bool = False


def match_long(name, table):
    """The full name a long option word names in table: exact, or its one prefix."""
    if name in table:
        return name
    found = [full for full in table if full.startswith(name)]
    if not found:
        raise UsageError(f"unrecognized option '--{name}'")
    if len(found) > 1:
        raise UsageError(f"option '--{name}' is ambiguous; possibilities: " +
                         " ".join(f"'--{full}'" for full in sorted(found)))
    return found[0]


def read_count(text, what, least=1):
    if not re.fullmatch(r"[0-9]+", text) or int(text) < least:
        raise UsageError(f"invalid {what} '{text}': a whole number of at least {least}")
    return int(text)


def read_size(text, what):
    found = re.fullmatch(r"([0-9]+)([KMGT]?)B?", text)
    if not found or int(found.group(1)) == 0:
        raise UsageError(f"invalid {what} '{text}': bytes, with K, M, G or T")
    return int(found.group(1)) * SIZE_SUFFIXES[found.group(2)]


def take_own(command, name, argument):
    if name == "scheduler":
        command.scheduler = argument
    elif name == "local-workers":
        command.local_workers = read_count(argument, "--local-workers")
    elif name == "parts":
        command.parts = read_count(argument, "--parts")
    elif name == "sample":
        command.sample = read_count(argument, "--sample")
    elif name == "single-file":
        command.single_file = True
    elif name == "split-size":
        command.split_size = read_size(argument, "--split-size")
    elif name == "job-dir":
        command.job_dir = os.path.abspath(argument)
    elif name == "ordax":
        command.ordax = argument
    elif name == "scratch":
        command.scratch = os.path.abspath(argument)


def take_ordax(command, name, argument):
    """One ordax option (by its long name, or a short letter's): kept, or used here."""
    if name in REFUSED:
        raise UsageError(REFUSED[name])
    if name in ("help", "version"):
        setattr(command, name, True)
        return
    if name == "output":
        if command.output is not None and command.output != argument:
            raise UsageError("multiple output files specified")
        command.output = argument
        return
    if name == "files0-from":
        command.files0_from = os.path.abspath(argument)
        return
    if name == "header":
        # Taken here: the ranges start after each input's header, ordax sees none.
        command.header = True
        return
    if name == "zero-terminated":
        command.zero_terminated = True
    elif name == "record-size":
        command.record_size = read_count(argument, "--record-size")
    elif name == "csv":
        command.csv = True
    elif name == "crlf":
        command.crlf = True

    elif name == "random-source":
        command.random_source = True
    if name in PATH_ARGUMENTS:
        argument = os.path.abspath(argument)
    if argument is None:
        command.ordax_options.append(f"--{name}")
    else:
        command.ordax_options.append(f"--{name}={argument}")


def parse(words, environment=os.environ):
    """The CommandLine of the words after the program's name."""
    command = CommandLine()
    table = {**ORDAX_LONG_OPTIONS, **OWN_LONG_OPTIONS}
    posixly_correct = "POSIXLY_CORRECT" in environment
    operands_only = False
    at = 0
    while at < len(words):
        word = words[at]
        at += 1
        if operands_only or (posixly_correct and command.inputs):
            command.inputs.append(word)
        elif word == "--":
            operands_only = True
        elif re.match(r"\+[0-9]", word):
            # An obsolete key +POS1, with the -POS2 that may follow it: ordax's to read.
            command.ordax_options.append(word)
            if at < len(words) and re.match(r"-[0-9]", words[at]):
                command.ordax_options.append(words[at])
                at += 1
        elif word.startswith("--"):
            name, equals, argument = word[2:].partition("=")
            name = match_long(name, table)
            takes = table[name]
            if not equals:
                argument = None
            if takes == "no" and equals:
                raise UsageError(f"option '--{name}' doesn't allow an argument")
            if takes == "yes" and not equals:
                if at == len(words):
                    raise UsageError(f"option '--{name}' requires an argument")
                argument = words[at]
                at += 1
            if name in OWN_LONG_OPTIONS:
                take_own(command, name, argument)
            else:
                take_ordax(command, name, argument)
        elif word.startswith("-") and word != "-":
            for place, letter in enumerate(word[1:], start=1):
                if letter not in ORDAX_SHORT:
                    raise UsageError(f"invalid option -- '{letter}'")
                name = SHORT_LONG_NAMES.get(letter)
                if letter not in ORDAX_SHORT_WITH_ARGUMENT:
                    if name in REFUSED or name == "zero-terminated":
                        take_ordax(command, name, None)
                    else:
                        command.ordax_options.append(f"-{letter}")
                    continue
                argument = word[place + 1:]
                if not argument:
                    if at == len(words):
                        raise UsageError(f"option requires an argument -- '{letter}'")
                    argument = words[at]
                    at += 1
                if name is None:  # -y: ordax ignores it
                    command.ordax_options += [f"-{letter}", argument]
                else:
                    take_ordax(command, name, argument)
                break
        else:
            command.inputs.append(word)
    if command.help or command.version:
        return command
    if command.scheduler is not None and command.local_workers is not None:
        raise UsageError("--scheduler and --local-workers are two ways to name the cluster: "
                         "give one")
    if command.output is None:
        raise UsageError("-o OUTPUT is needed: the parts are written there")
    if command.files0_from is not None and command.inputs:
        raise UsageError("file operands cannot be combined with --files0-from")
    if command.files0_from is None and not command.inputs:
        raise UsageError("no input: name the files to sort")
    if "-" in command.inputs:
        raise UsageError("standard input cannot be split: the inputs must be files every "
                         "worker can read")
    command.inputs = [os.path.abspath(name) for name in command.inputs]
    command.output = os.path.abspath(command.output)
    return command
