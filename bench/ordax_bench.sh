#!/usr/bin/env bash
# ordax beside GNU sort on the same data in one run: every job of ordax's goal table, its time
# and peak memory, the ratio to `sort` with the same options, and the outputs compared byte for
# byte (a difference stops the run).
#
# Data: about BYTES of 100-byte LF lines "F1 F2 N PAD": F1 ten random letters, F2 one of 1,000
# words of ten letters (ties for -s and -u), N a number of up to nine digits, PAD filler. Jobs:
# whole lines; -t ' ' -k1.1,1.10; -n -k3,3; -u; -s -k2,2; -m of five presorted files; -S 40M
# (the external merge); whole lines in en_US.UTF-8 (both sides; skipped without the locale);
# whole lines through a pipe. Each job runs with default threads (sort: its default; ordax:
# every CPU), then with one thread (--parallel=1 both, ORDAX_THREADS=1); with --two-threads also
# on two cores (taskset -c 0,1, --parallel=2 both, ORDAX_THREADS=2). Outputs go to -o files on
# both sides.
#
# Usage: bench/ordax_bench.sh [--two-threads] [BYTES]      (default 1000000000)
# Environment: WORK_DIR (default a fresh directory under /tmp, removed at the end), BUILD_DIR
# (Release build; default <repo>/build-bench). Needs /usr/bin/time and about 5 x BYTES of disk.
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
two_threads=0
if [ "${1:-}" = "--two-threads" ]; then two_threads=1; shift; fi
bytes=${1:-1000000000}
lines=$((bytes / 100))
build=${BUILD_DIR:-$repo/build-bench}
work=${WORK_DIR:-$(mktemp -d /tmp/ordax-bench.XXXXXX)}
[ -n "${WORK_DIR:-}" ] || trap 'rm -rf "$work"' EXIT

cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=Release -DORDAX_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target ordax >/dev/null
ordax=$build/bin/ordax

echo "machine: $(nproc) CPUs, $(awk '/MemTotal/ {printf "%.0f GiB", $2/1048576}' /proc/meminfo);" \
     "load average at start: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "data: $lines lines of 100 bytes in $work"
awk -v n="$lines" 'BEGIN {
    srand(24);
    for (w = 0; w < 1000; w++) { s = ""; for (c = 0; c < 10; c++) s = s sprintf("%c", 97 + int(rand() * 26)); word[w] = s }
    pad = sprintf("%100s", ""); gsub(/ /, "x", pad);
    for (i = 0; i < n; i++) {
        f1 = ""; for (c = 0; c < 10; c++) f1 = f1 sprintf("%c", 97 + int(rand() * 26));
        line = f1 " " word[int(rand() * 1000)] " " int(rand() * 1000000000) " ";
        print line substr(pad, 1, 99 - length(line));
    }
}' > "$work/data.txt"
for part in 1 2 3 4 5; do
    awk -v p="$part" 'NR % 5 == p - 1' "$work/data.txt" | LC_ALL=C sort -o "$work/part$part.txt"
done
input_bytes=$(stat -c %s "$work/data.txt")

# run NAME PREFIX... -- COMMAND...: wall seconds and peak kilobytes into $seconds and $peak.
measure() {
    local report=$work/time.txt
    /usr/bin/time -f "%e %M" -o "$report" "$@" >/dev/null
    read -r seconds peak <"$report"
}

# job LABEL LOCALE PIPE OPTIONS...: sort and ordax on the data; prints the line of the table.
job() {
    local label=$1 locale=$2 pipe=$3 threads=$4
    shift 4
    local inputs=("$work/data.txt")
    local sort_threads=() ordax_env=()
    case $threads in
        default) ;;
        one) sort_threads=(--parallel=1) ordax_env=(ORDAX_THREADS=1) ;;
        two) sort_threads=(--parallel=2) ordax_env=(ORDAX_THREADS=2) ;;
    esac
    if [ "$label" = "-m of 5 presorted files" ]; then
        inputs=("$work"/part[1-5].txt)
    fi
    local pin=()
    [ "$threads" = two ] && pin=(taskset -c 0,1)
    local sort_cmd ordax_cmd
    if [ "$pipe" = pipe ]; then
        sort_cmd=(sh -c 'cat "$0" | "$@"' "${inputs[0]}" env LC_ALL="$locale" "${pin[@]}" sort "${sort_threads[@]}" "$@" -o "$work/sort.out")
        ordax_cmd=(sh -c 'cat "$0" | "$@"' "${inputs[0]}" env LC_ALL="$locale" "${ordax_env[@]}" "${pin[@]}" "$ordax" "${sort_threads[@]}" "$@" -o "$work/ordax.out")
    else
        sort_cmd=(env LC_ALL="$locale" "${pin[@]}" sort "${sort_threads[@]}" "$@" -o "$work/sort.out" "${inputs[@]}")
        ordax_cmd=(env LC_ALL="$locale" "${ordax_env[@]}" "${pin[@]}" "$ordax" "${sort_threads[@]}" "$@" -o "$work/ordax.out" "${inputs[@]}")
    fi
    measure "${sort_cmd[@]}"
    local sort_seconds=$seconds sort_peak=$peak
    measure "${ordax_cmd[@]}"
    if ! cmp -s "$work/sort.out" "$work/ordax.out"; then
        echo "DIFFERENT OUTPUT: $label ($threads threads)" >&2
        exit 1
    fi
    awk -v l="$label" -v t="$threads" -v s="$sort_seconds" -v o="$seconds" -v sp="$sort_peak" \
        -v op="$peak" -v b="$input_bytes" 'BEGIN {
        printf "| %-28s | %-7s | %7.2f | %7.2f | %5.2f | %5.2f x | %5.2f x |\n",
               l, t, s, o, o / s, sp * 1024 / b, op * 1024 / b }'
    rm -f "$work/sort.out" "$work/ordax.out"
}

locales=(C)
locale -a 2>/dev/null | grep -qix 'en_US.utf-\?8' && locales+=(en_US.UTF-8)
modes=(default one)
[ "$two_threads" = 1 ] && modes+=(two)
echo
echo "| job                          | threads | sort s  | ordax s | ratio | sort mem | ordax mem |"
echo "|---|---|---|---|---|---|---|"
for threads in "${modes[@]}"; do
    job "whole lines" C file "$threads"
    job "-t ' ' -k1.1,1.10" C file "$threads" -t ' ' -k1.1,1.10
    job "-n -k3,3" C file "$threads" -n -k3,3
    job "-u" C file "$threads" -u
    job "-s -k2,2" C file "$threads" -s -k2,2
    job "-m of 5 presorted files" C file "$threads" -m
    job "-S 40M (external)" C file "$threads" -S 40M
    [ "${#locales[@]}" -gt 1 ] && job "whole lines, en_US.UTF-8" en_US.UTF-8 file "$threads"
    job "whole lines through a pipe" C pipe "$threads"
done
echo
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
