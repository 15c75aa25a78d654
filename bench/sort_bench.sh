#!/usr/bin/env bash
# Every job of the sort engine beside GNU sort in the C locale, in one run: about BYTES of CR LF
# lines and of fixed 100-byte records sorted in memory (methods S, Q, H), lines with heavy ties
# (100 distinct keys; S and H), the external sort of lines and of fixed records in about
# STRINGS strings, a merge-only job of five presorted files, and ordf32 (one key, three keys,
# heavy ties). Each ORDAXOS2 and ordf32 job runs with ORDAX_THREADS=1 and with its default
# threads, each GNU sort with --parallel=1 and with its default threads (at the same memory for
# the external jobs); each line shows wall time, peak memory (also as a multiple of the input)
# and the ratio to the GNU sort run of the same threads. Outputs are checked: the threaded
# output is byte for byte the one-thread output, and holds GNU sort's records in GNU sort's
# order (with heavy ties, GNU sort's sequence of keys, as equal keys may come in another order).
# The merge-only job is followed by a durable write of as many bytes, the disk's floor for it.
#
# Usage: bench/sort_bench.sh [BYTES] [STRINGS]   (defaults: 1000000000, 50)
#        a quick run: bench/sort_bench.sh 50000000
# Environment: WORK_DIR (data; default a fresh directory under /tmp, removed at the end),
# BUILD_DIR (Release build; default <repo>/build-bench).
# Needs /usr/bin/time (apt-get install -y time) and about 4.5 x BYTES of free disk: each data
# set is removed before the next is made, and outputs are kept only as checksums.
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
bytes=${1:-1000000000}
strings=${2:-50}
build=${BUILD_DIR:-$repo/build-bench}
work=${WORK_DIR:-$(mktemp -d /tmp/ordax-bench.XXXXXX)}
mkdir -p "$work"
trap 'rm -rf "$work"' EXIT

[ -x /usr/bin/time ] || { echo "needs /usr/bin/time (apt-get install -y time)" >&2; exit 1; }
echo "Free space in $work (about $((bytes * 45 / 10000000000 + 1)) GB needed):"
df -h "$work" | tail -1
echo "CPUs: $(nproc); load before: $(uptime | sed 's/.*load average/load average/')"

cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=Release -DORDAX_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j8 --target ORDAXOS2 ordf32 >/dev/null
ordax="$build/bin/ORDAXOS2"
ordf32="$build/bin/ordf32"
g++ -O2 -o "$work/gen_records" "$repo/bench/gen_records.cpp"

separator=$'\x01'  # never in the data, so -k1.1,1.10 is the first 10 bytes of each record
gnu_sort=(env LC_ALL=C sort -t "$separator" -T "$work")

# The sort phase takes two thirds of 36 % of the available memory for text, so this much
# memory gives loads of about BYTES / STRINGS.
external_memory=$((bytes * 300 / (3 * 36) / strings))
used=$((36 * (external_memory / 100)))  # what its "bytes will be used by sort" line says
ours_memory=(env ORDAX_TOTPHYSMEM="$external_memory" ORDAX_TOTRESMEM=0)

input_bytes=1   # size of the job's input, for the peak memory multiple
gnu_wall_1=0    # wall seconds of the GNU sort runs of the job, one thread and default threads
gnu_wall_n=0

# measure LABEL REPLIES COMMAND...: runs COMMAND in $work with REPLIES on standard input and
# prints its wall time and peak memory; sets $wall. Output goes to run.out and run.err.
measure() {
    local label=$1 replies=$2
    shift 2
    sync
    (cd "$work" && printf '%s\n' "$replies" | /usr/bin/time -f '%e %M' -o "$work/time.txt" "$@" \
        >"$work/run.out" 2>"$work/run.err") || { echo "$label failed:"; tail -5 "$work/run.err"; exit 1; }
    local peak_kib
    read -r wall peak_kib < "$work/time.txt"
    printf '  %-44s %8.2f s %7d MiB %5.2f x input' "$label" "$wall" $((peak_kib / 1024)) \
        "$(awk -v p="$peak_kib" -v b="$input_bytes" 'BEGIN { print p * 1024 / b }')"
}

# ratio SECONDS REFERENCE: ends the line of a run with its time as a multiple of REFERENCE.
ratio() {
    printf '   %5.2f x GNU sort\n' "$(awk -v a="$1" -v b="$2" 'BEGIN { print (b > 0 ? a / b : 0) }')"
}

# The checksum of an output without the 0x1A byte that may end it; with "keys", of its
# sequence of 10-byte keys only.
checksum() {
    local file=$1 what=${2:-records}
    local size
    size=$(stat -c %s "$file")
    if [ "$size" -gt 0 ] && [ "$(tail -c 1 "$file" | od -An -tx1 | tr -d ' ')" = 1a ]; then
        size=$((size - 1))
    fi
    if [ "$what" = keys ]; then
        head -c "$size" "$file" | cut -c1-10 | md5sum | cut -d' ' -f1
    else
        head -c "$size" "$file" | md5sum | cut -d' ' -f1
    fi
}

# gnu_runs LABEL ARGS...: GNU sort with ARGS, one thread and default threads; keeps the
# checksums of its output (gnu_records, gnu_keys) and its times.
gnu_runs() {
    local label=$1
    shift
    measure "GNU sort $label --parallel=1" "" "${gnu_sort[@]}" --parallel=1 -o "$work/gnu.out" "$@"
    echo
    gnu_wall_1=$wall
    gnu_records=$(checksum "$work/gnu.out")
    gnu_keys=$(checksum "$work/gnu.out" keys)
    rm -f "$work/gnu.out"
    measure "GNU sort $label (default threads)" "" "${gnu_sort[@]}" -o "$work/gnu.out" "$@"
    echo
    gnu_wall_n=$wall
    rm -f "$work/gnu.out"
}

# ours LABEL OUTPUT CHECK REPLIES COMMAND...: the command with ORDAX_THREADS=1 and with its
# default threads; checks both outputs (CHECK: records or keys) against GNU sort's and each
# other.
ours() {
    local label=$1 output=$2 check=$3 replies=$4
    shift 4
    measure "$label ORDAX_THREADS=1" "$replies" env ORDAX_THREADS=1 "$@"
    ratio "$wall" "$gnu_wall_1"
    local one
    one=$(checksum "$work/$output")
    local expected=$gnu_records
    [ "$check" = keys ] && expected=$gnu_keys
    [ "$(checksum "$work/$output" "$check")" = "$expected" ] || echo "    OUTPUT DIFFERS FROM GNU SORT"
    rm -f "$work/$output" "$work/SORTPARM.DAT"
    measure "$label (default threads)" "$replies" "$@"
    ratio "$wall" "$gnu_wall_n"
    [ "$(checksum "$work/$output")" = "$one" ] || echo "    OUTPUT DIFFERS FROM ORDAX_THREADS=1"
    rm -f "$work/$output" "$work/SORTPARM.DAT"
}

# The merge passes of the last external run, from its own messages.
report_passes() {
    echo "    merge passes: $(tr '\r' '\n' < "$work/run.out" | grep -cE '^Pass [0-9]+\.' || true)"
}

echo
echo "In memory, $bytes bytes of CR LF lines, one 10-byte character key"
"$work/gen_records" lines "$bytes" 1 > "$work/LINES.TXT"
input_bytes=$(stat -c %s "$work/LINES.TXT")
gnu_runs "lines" -k1.1,1.10 "$work/LINES.TXT"
for method in S Q H; do
    ours "ORDAXOS2 $method lines" OUT.TXT records "$method C C LINES.TXT OUT.TXT V 1 10 C A 0" \
        "$ordax" -Q
done
echo "ordf32, the same lines"
ours "ordf32 one key" out.txt records "" "$ordf32" 1 10 A -iLINES.TXT -oout.txt
gnu_runs "three keys D A D" -k1.1,1.3r -k1.20,1.27 -k1.50,1.55r "$work/LINES.TXT"
ours "ordf32 three keys D A D" out.txt records "" "$ordf32" 1 3 D 20 8 A 50 6 D -iLINES.TXT \
    -oout.txt

echo
echo "Merge only: the same lines as five presorted files"
(cd "$work" && split -n l/5 -d LINES.TXT part && rm LINES.TXT &&
     for part in part0?; do "${gnu_sort[@]}" -k1.1,1.10 -o "$part.txt" "$part" && rm "$part"; done)
parts=(part00.txt part01.txt part02.txt part03.txt part04.txt)
gnu_runs "-m" -m -k1.1,1.10 "${parts[@]/#/$work/}"
ours "ORDAXOS2 merge only" OUT.TXT records "M 5 ${parts[*]} OUT.TXT V 1 10 C A 0" "$ordax" -Q
# ORDAXOS2 gives its output its name only once the output is on the disk (fsync), GNU sort
# leaves it in the page cache: writing as many bytes and making them durable the same way, with
# nothing read or merged, is less than any merge with a durable output can take here.
output_bytes=$(cat "${parts[@]/#/$work/}" | wc -c)
measure "durable write of as many bytes (dd)" "" dd if=/dev/zero of=copy.out bs=1M \
    count="$output_bytes" iflag=count_bytes conv=fsync status=none
ratio "$wall" "$gnu_wall_n"
rm -f "$work/copy.out"
rm -f "${parts[@]/#/$work/}"

echo
echo "External, $bytes bytes of CR LF lines in about $strings strings"
"$work/gen_records" lines "$bytes" 1 > "$work/LINES.TXT"
input_bytes=$(stat -c %s "$work/LINES.TXT")
gnu_runs "lines -S ${used}b" -S "${used}b" -k1.1,1.10 "$work/LINES.TXT"
ours "ORDAXOS2 S lines external" OUT.TXT records "S C C LINES.TXT OUT.TXT V 1 10 C A 0" \
    "${ours_memory[@]}" "$ordax" -Q
report_passes
rm -f "$work/LINES.TXT"

echo
echo "In memory, $bytes bytes of CR LF lines with heavy ties (100 distinct keys)"
"$work/gen_records" ties "$bytes" 3 > "$work/TIES.TXT"
input_bytes=$(stat -c %s "$work/TIES.TXT")
gnu_runs "ties" -k1.1,1.10 "$work/TIES.TXT"
for method in S H; do
    ours "ORDAXOS2 $method ties" OUT.TXT keys "$method C C TIES.TXT OUT.TXT V 1 10 C A 0" \
        "$ordax" -Q
done
ours "ordf32 ties" out.txt keys "" "$ordf32" 1 10 A -iTIES.TXT -oout.txt
rm -f "$work/TIES.TXT"

echo
echo "In memory, $bytes bytes of fixed 100-byte records, one 10-byte character key"
"$work/gen_records" fixed "$bytes" 2 > "$work/FIXED.DAT"
input_bytes=$(stat -c %s "$work/FIXED.DAT")
gnu_runs "fixed" -k1.1,1.10 "$work/FIXED.DAT"
for method in S Q H; do
    ours "ORDAXOS2 $method fixed" OUT.DAT records "$method C C FIXED.DAT OUT.DAT F 100 1 10 C A 0" \
        "$ordax" -Q
done

echo
echo "External, the fixed records in about $strings strings"
gnu_runs "fixed -S ${used}b" -S "${used}b" -k1.1,1.10 "$work/FIXED.DAT"
ours "ORDAXOS2 S fixed external" OUT.DAT records "S C C FIXED.DAT OUT.DAT F 100 1 10 C A 0" \
    "${ours_memory[@]}" "$ordax" -Q
report_passes

echo
echo "Load after: $(uptime | sed 's/.*load average/load average/')"
