#!/usr/bin/env bash
# ordf32 beside GNU sort (C locale): about BYTES of random CR LF lines sorted on one 10-byte key
# and on three keys of mixed order, and the same amount of lines with heavy ties (their first 10
# bytes one of 100 keys). ordf32 runs with ORDAX_THREADS=1 and with its default threads, GNU sort
# with --parallel=1 and with its default threads; each line shows wall time, peak memory (also
# as a multiple of the input) and the ratio to the GNU sort run of the same threads. Outputs are
# checked: the threaded output is byte for byte the one-thread output, and it is GNU sort's
# output (with heavy ties, GNU sort's sequence of keys, as equal keys come in another order).
#
# Usage: bench/filter_bench.sh [BYTES]     (default 1000000000; a quick run: 50000000)
# Environment: BUILD_DIR (Release build, default <repo>/build-bench), WORK_DIR (data, default
# a fresh directory under /tmp; it is removed at the end).
# Needs /usr/bin/time (apt-get install -y time) and about 2.2 x BYTES of free disk: each data
# set is removed before the next is made, and outputs are kept only as checksums.
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
bytes=${1:-1000000000}
build=${BUILD_DIR:-$repo/build-bench}
work=${WORK_DIR:-$(mktemp -d /tmp/ordf32-bench.XXXXXX)}
mkdir -p "$work"
trap 'rm -rf "$work"' EXIT

[ -x /usr/bin/time ] || { echo "needs /usr/bin/time (apt-get install -y time)" >&2; exit 1; }
echo "Free space in $work (about $((bytes * 22 / 10000000000 + 1)) GB needed):"
df -h "$work" | tail -1
echo "CPUs: $(nproc); load before: $(uptime | sed 's/.*load average/load average/')"

cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=Release -DORDAX_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j8 --target ordf32 >/dev/null
ordf32="$build/bin/ordf32"
g++ -O2 -o "$work/gen_records" "$repo/bench/gen_records.cpp"

separator=$'\x01'  # never in the data, so -k1.1,1.10 is the first 10 bytes of each line
input_bytes=1      # size of the data set, for the peak memory multiple

# measure LABEL COMMAND...: runs COMMAND in $work, its output going to out.txt; prints nothing,
# sets $wall and $peak_mb.
measure() {
    local label=$1
    shift
    rm -f "$work/out.txt"
    sync
    (cd "$work" && /usr/bin/time -f '%e %M' -o "$work/time.txt" "$@" >/dev/null 2>"$work/run.err") ||
        { echo "$label failed:"; tail -5 "$work/run.err"; exit 1; }
    read -r wall peak_kb <"$work/time.txt"
    peak_mb=$((peak_kb / 1024))
}

# report LABEL GNU_WALL: one result line, with the ratio to GNU_WALL when it is given.
report() {
    local ratio="" times
    times=$(awk -v m="$peak_mb" -v b="$input_bytes" 'BEGIN { printf "%.2f", m * 1048576 / b }')
    [ -n "${2:-}" ] && ratio=$(awk -v a="$wall" -v b="$2" 'BEGIN { printf "%.2f x GNU sort", a / b }')
    printf "  %-34s %8.2f s %7d MB %5s x input  %s\n" "$1" "$wall" "$peak_mb" "$times" "$ratio"
}

# checksum KEYS_ONLY: checksum of out.txt, or of its first 10 bytes a line; removes out.txt.
checksum() {
    local sum
    if [ "$1" = keys ]; then
        sum=$(cut -c1-10 "$work/out.txt" | md5sum)
    else
        sum=$(md5sum <"$work/out.txt")
    fi
    rm -f "$work/out.txt"
    echo "$sum"
}

# compare NAME DATA CHECK ORDF32_KEYS GNU_KEYS: the four runs of one case. CHECK is "whole" when
# GNU sort's output must be ours byte for byte, "keys" when only its sequence of keys must be.
compare() {
    local name=$1 data=$2 check=$3 ours_keys=$4 gnu_keys=$5
    local gnu_1 gnu_n gnu_sum ours_1_sum ours_n_sum ours_keys_sum
    echo "$name (ordf32 $ours_keys; sort $gnu_keys)"
    # shellcheck disable=SC2086
    measure "GNU sort --parallel=1" env LC_ALL=C sort --parallel=1 -T "$work" -t "$separator" \
        $gnu_keys -o out.txt "$data"
    gnu_1=$wall
    report "GNU sort --parallel=1"
    gnu_sum=$(checksum "$check")
    # shellcheck disable=SC2086
    measure "GNU sort" env LC_ALL=C sort -T "$work" -t "$separator" $gnu_keys -o out.txt "$data"
    gnu_n=$wall
    report "GNU sort (default threads)"
    [ "$(checksum "$check")" = "$gnu_sum" ] || { echo "  GNU SORT OUTPUTS DIFFER"; exit 1; }
    # shellcheck disable=SC2086
    measure "ordf32 ORDAX_THREADS=1" env ORDAX_THREADS=1 "$ordf32" $ours_keys "-i$data" -oout.txt
    report "ordf32 ORDAX_THREADS=1" "$gnu_1"
    ours_1_sum=$(md5sum <"$work/out.txt")
    ours_keys_sum=$(checksum "$check")
    # shellcheck disable=SC2086
    measure "ordf32" "$ordf32" $ours_keys "-i$data" -oout.txt
    report "ordf32 (default threads)" "$gnu_n"
    ours_n_sum=$(md5sum <"$work/out.txt")
    rm -f "$work/out.txt"
    [ "$ours_n_sum" = "$ours_1_sum" ] || { echo "  ORDF32 THREADED OUTPUT DIFFERS"; exit 1; }
    [ "$ours_keys_sum" = "$gnu_sum" ] || { echo "  ORDF32 AND GNU SORT DIFFER"; exit 1; }
    echo "  outputs checked: threaded = one thread; $check = GNU sort"
}

echo "$bytes bytes of random CR LF lines"
"$work/gen_records" lines "$bytes" 1 >"$work/LINES.TXT"
input_bytes=$(stat -c %s "$work/LINES.TXT")
echo "  $(wc -l <"$work/LINES.TXT") lines, $input_bytes bytes"
compare "one 10-byte key" LINES.TXT whole "1 10 A" "-k1.1,1.10"
compare "three keys D A D" LINES.TXT whole "1 3 D 20 8 A 50 6 D" \
    "-k1.1,1.3r -k1.20,1.27 -k1.50,1.55r"
rm -f "$work/LINES.TXT"

echo "$bytes bytes of CR LF lines with heavy ties (100 distinct keys)"
"$work/gen_records" ties "$bytes" 3 >"$work/TIES.TXT"
input_bytes=$(stat -c %s "$work/TIES.TXT")
compare "one 10-byte key, heavy ties" TIES.TXT keys "1 10 A" "-k1.1,1.10"
rm -f "$work/TIES.TXT"

echo "load after: $(uptime | sed 's/.*load average/load average/')"
