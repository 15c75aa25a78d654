#!/usr/bin/env bash
# External sort benchmark: about 1 GB of CR LF lines and 1 GB of fixed 100-byte records sorted
# on one 10-byte character key by ORDAXOS2 with its memory figures (ORDAX_TOTPHYSMEM,
# ORDAX_TOTRESMEM) set so that the sort phase writes about 50 strings, which the merge phase
# then merges in two passes; against GNU sort in the C locale with -S set to the memory the sort
# phase says it uses and -T on the same disk, one thread and its default threads, in one run.
# Prints wall time and peak memory of each run, ORDAXOS2's own sort and merge times, the number
# of strings, and checks that ORDAXOS2's output holds the records of GNU sort's in its order.
#
# Usage: bench/merge_bench.sh [BYTES] [WORK_DIR] [STRINGS]
#        (defaults: 1000000000, a fresh temp dir, 50)
# Needs /usr/bin/time (apt-get install time) and about 5 x BYTES of free disk in WORK_DIR; the
# data is removed at the end.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
bytes=${1:-1000000000}
work=${2:-$(mktemp -d "${TMPDIR:-/tmp}/ordax-merge-bench-XXXXXX")}
strings=${3:-50}
mkdir -p "$work"
trap 'rm -rf "$work"' EXIT

[ -x /usr/bin/time ] || { echo "needs /usr/bin/time (apt-get install -y time)" >&2; exit 1; }
df -h "$work"

build="$root/build-merge-bench"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DORDAX_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target ORDAXOS2 >/dev/null
ordax="$build/bin/ORDAXOS2"
g++ -O2 -o "$work/gen_records" "$root/bench/gen_records.cpp"

# The sort phase takes two thirds of 36 % of the available memory for text; fixed loads use
# half as much again, line loads about two thirds of it (measured: the record table takes the
# rest). These figures give loads of about BYTES / STRINGS.
line_memory=$((bytes * 300 / (3 * 36) / strings))
fixed_memory=$((bytes * 300 / (3 * 36) / strings))

separator=$'\x01'  # never in the data, so -k1.1,1.10 is the first 10 bytes of each record

printf '%-40s %10s %12s\n' "run" "wall s" "peak MiB"
measure() {  # measure LABEL REPLIES COMMAND...: runs it in $work with REPLIES on standard
             # input, prints wall time and peak memory; its standard output goes to run.out
    local label=$1 replies=$2
    shift 2
    sync
    (cd "$work" && echo "$replies" | /usr/bin/time -f '%e %M' -o "$work/time.txt" "$@" \
        >"$work/run.out" 2>"$work/run.err")
    read -r wall peak_kib < "$work/time.txt"
    printf '%-40s %10s %12d\n' "$label" "$wall" $((peak_kib / 1024))
}

# ORDAXOS2's own account of the run: strings written, passes, the phases' elapsed times.
report_ordax() {
    tr '\r' '\n' < "$work/run.out" | grep -E '^(Pass [0-9]+\.|Elapsed time)' | sed 's/^/  /'
    grep -o '[0-9]* bytes will be used by sort' "$work/run.err" | sed 's/^/  /' || true
}

run_format() {  # run_format NAME INPUT GNU_INPUT REPLIES MEMORY OUTPUT
    local name=$1 input=$2 gnu_input=$3 replies=$4 memory=$5 output=$6
    measure "ORDAXOS2 S $name ($strings strings)" "$replies" \
        env ORDAX_TOTPHYSMEM="$memory" ORDAX_TOTRESMEM=0 "$ordax" -Q
    report_ordax
    local used
    used=$(grep -o '[0-9]* bytes will be used by sort' "$work/run.err" | cut -d' ' -f1)
    measure "GNU sort $name -S ${used}b --parallel=1" "" env LC_ALL=C sort -t "$separator" \
        -k1.1,1.10 -S "${used}b" -T "$work" --parallel=1 -o "$work/gnu.txt" "$work/$gnu_input"
    measure "GNU sort $name -S ${used}b (default threads)" "" env LC_ALL=C sort -t "$separator" \
        -k1.1,1.10 -S "${used}b" -T "$work" -o "$work/gnu_threads.txt" "$work/$gnu_input"
    rm -f "$work/gnu_threads.txt"
    if tr -d '\r' < "$work/$output" | cmp -s - "$work/gnu.txt"; then
        echo "  output matches GNU sort"
    else
        echo "  OUTPUT DIFFERS FROM GNU SORT"
    fi
    rm -f "$work/$output" "$work/gnu.txt" "$work/SORTPARM.DAT"
}

echo "Generating $bytes bytes of lines"
"$work/gen_records" lines "$bytes" 1 > "$work/LINES.TXT"
tr -d '\r' < "$work/LINES.TXT" > "$work/lines_lf.txt"
run_format lines LINES.TXT lines_lf.txt "S C C LINES.TXT OUT.TXT V 1 10 C A 0" "$line_memory" OUT.TXT
rm -f "$work/LINES.TXT" "$work/lines_lf.txt"

echo "Generating $bytes bytes of fixed records"
"$work/gen_records" fixed "$bytes" 2 > "$work/FIXED.DAT"
run_format fixed FIXED.DAT FIXED.DAT "S C C FIXED.DAT OUT.DAT F 100 1 10 C A 0" "$fixed_memory" OUT.DAT
