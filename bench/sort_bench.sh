#!/usr/bin/env bash
# Sorts about 1 GB of CR LF lines and 1 GB of fixed 100-byte records on one 10-byte character
# key with ORDAXOS2 (methods S, Q, H) and with GNU sort in the C locale (one thread and its
# default threads), printing wall time and peak memory of each run, and checks that each
# ORDAXOS2 output holds the same records in the same order as GNU sort's.
#
# Usage: bench/sort_bench.sh [BYTES] [WORK_DIR]   (defaults: 1000000000, a fresh temp dir)
# Needs /usr/bin/time (apt-get install time) and about 4 x BYTES of free disk; the data is
# removed at the end.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
bytes=${1:-1000000000}
work=${2:-$(mktemp -d "${TMPDIR:-/tmp}/ordax-bench-XXXXXX")}
mkdir -p "$work"
trap 'rm -rf "$work"' EXIT

[ -x /usr/bin/time ] || { echo "needs /usr/bin/time (apt-get install -y time)" >&2; exit 1; }

build="$root/build-bench"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DORDAX_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target ORDAXOS2 >/dev/null
ordax="$build/bin/ORDAXOS2"
g++ -O2 -o "$work/gen_records" "$root/bench/gen_records.cpp"

echo "Generating $bytes bytes of lines and of fixed records in $work"
"$work/gen_records" lines "$bytes" 1 > "$work/LINES.TXT"
tr -d '\r' < "$work/LINES.TXT" > "$work/lines_lf.txt"
"$work/gen_records" fixed "$bytes" 2 > "$work/FIXED.DAT"
separator=$'\x01'  # never in the data, so -k1.1,1.10 is the first 10 bytes of each record

printf '%-34s %10s %12s\n' "run" "wall s" "peak MiB"
measure() {  # measure LABEL REPLIES COMMAND...: runs it in $work with REPLIES on standard
             # input, prints wall time and peak memory
    local label=$1 replies=$2
    shift 2
    sync
    (cd "$work" && echo "$replies" | /usr/bin/time -f '%e %M' -o "$work/time.txt" "$@" \
        >/dev/null 2>&1)
    read -r wall peak_kib < "$work/time.txt"
    printf '%-34s %10s %12d\n' "$label" "$wall" $((peak_kib / 1024))
}

measure "GNU sort lines --parallel=1" "" env LC_ALL=C sort -t "$separator" -k1.1,1.10 --parallel=1 \
    -o "$work/gnu_lines.txt" "$work/lines_lf.txt"
measure "GNU sort lines (default threads)" "" env LC_ALL=C sort -t "$separator" -k1.1,1.10 \
    -o "$work/gnu_lines_threads.txt" "$work/lines_lf.txt"
rm -f "$work/gnu_lines_threads.txt"
for method in S Q H; do
    measure "ORDAXOS2 $method lines" "$method C C LINES.TXT OUT.TXT V 1 10 C A 0" "$ordax" -Q
    # Same records in the same order as GNU sort: the CR LF lines, without the end byte.
    if head -c -1 "$work/OUT.TXT" | tr -d '\r' | cmp -s - "$work/gnu_lines.txt"; then
        echo "  output matches GNU sort"
    else
        echo "  OUTPUT DIFFERS FROM GNU SORT"
    fi
    rm -f "$work/OUT.TXT"
done
rm -f "$work/gnu_lines.txt" "$work/lines_lf.txt" "$work/LINES.TXT"

measure "GNU sort fixed --parallel=1" "" env LC_ALL=C sort -t "$separator" -k1.1,1.10 --parallel=1 \
    -o "$work/gnu_fixed.txt" "$work/FIXED.DAT"
measure "GNU sort fixed (default threads)" "" env LC_ALL=C sort -t "$separator" -k1.1,1.10 \
    -o "$work/gnu_fixed_threads.txt" "$work/FIXED.DAT"
rm -f "$work/gnu_fixed_threads.txt"
for method in S Q H; do
    measure "ORDAXOS2 $method fixed" "$method C C FIXED.DAT OUT.DAT F 100 1 10 C A 0" "$ordax" -Q
    if head -c -1 "$work/OUT.DAT" | cmp -s - "$work/gnu_fixed.txt"; then
        echo "  output matches GNU sort"
    else
        echo "  OUTPUT DIFFERS FROM GNU SORT"
    fi
    rm -f "$work/OUT.DAT"
done
