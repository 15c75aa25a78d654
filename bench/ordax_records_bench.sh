#!/usr/bin/env bash
# ordax's record jobs beside the tools a user would otherwise pick, on the same data in one run:
#   1. BYTES of 100-byte fixed records by a four-byte integer key (--key-at=1,4,i32) and by a
#      packed decimal key (--key-at=5,6,packed), ordax against ORDAXOS2 on the same job
#      (goal: ordax within 5 % of ORDAXOS2's time);
#   2. a CSV file of BYTES (100-byte lines) with a header, by its numeric third column: ordax --csv
#      --header -k3,3nr against `mlr --csv sort -nr amount` (goal: at most 0.1 x Miller's
#      time), and ordax -k3,3n against GNU sort -t, -k3,3n on the same file (goal: at most
#      0.25 x; there are no quoted commas, so both read the same fields).
# Each pair runs ROUNDS times (default 5) alternating, median times reported, with the load
# average beside them (the machine is shared). Outputs are compared: the same records with keys
# in the same order as ORDAXOS2's and Miller's (equal keys may lie otherwise: ORDAXOS2 keeps its
# QuickSort's order, Miller is stable, ordax breaks ties by the whole record), and GNU sort's
# bytes exactly (its output holds the header line among the zeros, which is left out).
#
# Usage: bench/ordax_records_bench.sh [BYTES]      (default 1000000000)
# Environment: WORK_DIR (default a fresh directory under /tmp, removed at the end), BUILD_DIR
# (Release build; default <repo>/build-bench), ROUNDS, PYTHON (default /usr/bin/python3, which
# needs numpy: Debian package python3-numpy), /usr/bin/time,
# mlr (Debian package miller) for the Miller row, and about 6 x BYTES of disk.
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
bytes=${1:-1000000000}
records=$((bytes / 100))
rounds=${ROUNDS:-5}
build=${BUILD_DIR:-$repo/build-bench}
work=${WORK_DIR:-$(mktemp -d /tmp/ordax-records-bench.XXXXXX)}
mkdir -p "$work"
[ -n "${WORK_DIR:-}" ] || trap 'rm -rf "$work"' EXIT

cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=Release -DORDAX_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target ordax ORDAXOS2 >/dev/null
ordax=$build/bin/ordax
ordaxos2=$build/bin/ORDAXOS2
python=${PYTHON:-/usr/bin/python3}

echo "machine: $(nproc) CPUs, $(awk '/MemTotal/ {printf "%.0f GiB", $2/1048576}' /proc/meminfo);" \
     "load average at start: $(cut -d' ' -f1-3 /proc/loadavg)"

"$python" - "$work" "$records" <<'EOF'
import sys
import numpy as np
work, count = sys.argv[1], int(sys.argv[2])
rng = np.random.default_rng(25)
with open(work + "/records.dat", "wb") as fixed, open(work + "/data.csv", "w") as csv:
    csv.write("id,name,amount,city\n")
    done = 0
    while done < count:
        n = min(1000000, count - done)
        rows = np.empty((n, 100), dtype=np.uint8)
        rows[:, 0:4] = rng.integers(-2**31, 2**31, n, dtype=np.int64).astype("<i4").view(np.uint8).reshape(n, 4)
        digits = rng.integers(0, 10, (n, 11), dtype=np.uint8)
        packed = np.empty((n, 6), dtype=np.uint8)
        packed[:, 0:5] = digits[:, 0:10:2] << 4 | digits[:, 1:10:2]
        sign = np.where(rng.integers(0, 2, n) == 0, 0x0C, 0x0D).astype(np.uint8)
        packed[:, 5] = digits[:, 10] << 4 | sign
        rows[:, 4:10] = packed
        rows[:, 10:99] = rng.integers(97, 123, (n, 89), dtype=np.uint8)
        rows[:, 99] = 10
        fixed.write(rows.tobytes())
        amounts = rng.integers(-10**8, 10**8, n)
        names = rng.integers(0, 100000, n)
        lines = []
        for i in range(n):
            line = "%d,name%05d,%d," % (done + i, names[i], amounts[i])
            lines.append(line + "x" * (99 - len(line)) + "\n")  # 100 bytes a line
        csv.write("".join(lines))
        done += n
EOF
echo "data: $records fixed records of 100 bytes, $(stat -c %s "$work/data.csv") bytes of CSV in $work"

# measure COMMAND...: wall seconds into $seconds.
measure() {
    /usr/bin/time -f "%e" -o "$work/time.txt" "$@" >/dev/null 2>"$work/err.txt" ||
        { cat "$work/err.txt" >&2; exit 1; }
    seconds=$(tail -1 "$work/time.txt")
}

median() { printf '%s\n' "$@" | sort -n | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }

# pair LABEL GOAL "A" -- "B": both commands ROUNDS times, alternating; prints the row.
pair() {
    local label=$1 goal=$2
    shift 2
    local a=() b=()
    while [ "$1" != -- ]; do a+=("$1"); shift; done
    shift
    b=("$@")
    local times_a=() times_b=() load
    for _ in $(seq "$rounds"); do
        measure "${a[@]}"; times_a+=("$seconds")
        measure "${b[@]}"; times_b+=("$seconds")
    done
    load=$(cut -d' ' -f1 /proc/loadavg)
    local ta tb
    ta=$(median "${times_a[@]}")
    tb=$(median "${times_b[@]}")
    printf '| %s | %s s | %s s | %s | %s | %s |\n' "$label" "$ta" "$tb" \
        "$(awk -v a="$ta" -v b="$tb" 'BEGIN {printf "%.3f", a / b}')" "$goal" "$load"
}

# Same records, keys in the same order (as ORDAXOS2's or Miller's may order equal keys otherwise).
compare_fixed() {
    "$python" - "$1" "$2" "$3" <<'EOF'
import sys
import numpy as np
a = np.fromfile(sys.argv[1], dtype=np.uint8).reshape(-1, 100)
b = np.fromfile(sys.argv[2], dtype=np.uint8).reshape(-1, 100)
kind = sys.argv[3]
assert a.shape == b.shape, "not as many records"
if kind == "i32":
    ka, kb = a[:, 0:4].copy().view("<i4").ravel(), b[:, 0:4].copy().view("<i4").ravel()
else:
    ka, kb = a[:, 4:10], b[:, 4:10]
assert np.array_equal(ka, kb), "keys in another order"
weights = np.random.default_rng(1).integers(1, 2**63, 100, dtype=np.uint64)
sa = (a.astype(np.uint64) * weights).sum(axis=1).sum()
sb = (b.astype(np.uint64) * weights).sum(axis=1).sum()
assert sa == sb, "other records"
EOF
}

echo
echo "| job | ordax | other | ratio | goal | load average |"
echo "|---|---|---|---|---|---|"
pair "i32 key: ordax / ORDAXOS2" "<= 1.05" \
    "$ordax" --record-size=100 --key-at=1,4,i32 -o "$work/ordax.dat" "$work/records.dat" -- \
    sh -c 'cd "$0" && "$1" -Q S C C records.dat os2.dat F 100 1 4 L A 0' "$work" "$ordaxos2"
compare_fixed "$work/ordax.dat" "$work/OS2.DAT" i32
pair "packed key: ordax / ORDAXOS2" "<= 1.05" \
    "$ordax" --record-size=100 --key-at=5,6,packed -o "$work/ordax.dat" "$work/records.dat" -- \
    sh -c 'cd "$0" && "$1" -Q S C C records.dat os2.dat F 100 5 6 P A 0' "$work" "$ordaxos2"
compare_fixed "$work/ordax.dat" "$work/OS2.DAT" packed
rm -f "$work/ordax.dat" "$work/OS2.DAT"

if command -v mlr >/dev/null; then
    pair "CSV -k3,3nr: ordax / mlr --csv sort -nr" "<= 0.1" \
        env LC_ALL=C "$ordax" --csv --header -k3,3nr -o "$work/ordax.csv" "$work/data.csv" -- \
        sh -c 'mlr --csv sort -nr amount "$0" > "$1"' "$work/data.csv" "$work/mlr.csv"
    cut -d, -f3 "$work/ordax.csv" | cmp - <(cut -d, -f3 "$work/mlr.csv") ||
        { echo "Miller's keys are in another order" >&2; exit 1; }
    cmp <(LC_ALL=C sort "$work/ordax.csv") <(LC_ALL=C sort "$work/mlr.csv") ||
        { echo "Miller wrote other records" >&2; exit 1; }
else
    echo "| CSV against Miller | skipped: mlr is not installed | | | | |"
fi
pair "CSV -k3,3n: ordax / LC_ALL=C sort -t, -k3,3n" "<= 0.25" \
    env LC_ALL=C "$ordax" --csv --header -k3,3n -o "$work/ordax.csv" "$work/data.csv" -- \
    env LC_ALL=C sort -t, -k3,3n -o "$work/sort.csv" "$work/data.csv"
cmp <(tail -n +2 "$work/ordax.csv") <(grep -v '^id,name,amount,city$' "$work/sort.csv") ||
    { echo "GNU sort wrote other bytes" >&2; exit 1; }
echo
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg); outputs compared: all equal"
