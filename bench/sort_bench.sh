#!/usr/bin/env bash
# Every job of the sort engine beside the tools a user would otherwise pick, in one run, ending
# with the goal table: each ratio the engine is held to, measured side by side.
#
# The jobs beside GNU sort in the C locale: about BYTES of CR LF lines and of fixed 100-byte
# records sorted in memory (methods S, Q, H), lines with heavy ties (1,000 distinct keys; S and
# H), the external sort of lines and of fixed records in about STRINGS strings, a merge-only job
# of five presorted files, and ordf32 (one key, three keys, heavy ties). Each ORDAXOS2 and
# ordf32 job runs with ORDAX_THREADS=1 and with its default threads, each GNU sort with
# --parallel=1 and with its default threads (at the same memory for the external jobs); each
# line shows wall time, peak memory (also as a multiple of the input) and the ratio to the GNU
# sort run of the same threads. Outputs are checked: the threaded output is byte for byte the
# one-thread output, and holds GNU sort's records in GNU sort's order (with heavy ties, GNU
# sort's sequence of keys, as equal keys may come in another order).
#
# The copy floor: on tmpfs (/dev/shm) and on the disk of WORK_DIR, ROUNDS rounds of a cp of the
# file, a read and durable write of it (dd conv=fsync), ORDAXOS2 S and Q, ordf32 and DuckDB's
# ORDER BY on the lines, and cp, dd and ORDAXOS2 S on the fixed records, each round running
# them one after the other; medians are reported. ORDAXOS2 and ordf32 flush their output to the
# disk before they give it its name, so on the disk the durable copy is their floor. DuckDB
# runs through npm's @duckdb/node-api, installed into DUCKDB_DIR when missing; its rows are
# skipped with a note where node or npm cannot provide it.
#
# Usage: bench/sort_bench.sh [--two-threads] [--sizes] [--plot] [BYTES] [STRINGS]
#        (defaults: 1000000000, 50; a quick run: bench/sort_bench.sh 50000000)
#   --two-threads  also every job on two cores: ORDAX_THREADS=2 against sort --parallel=2,
#                  both under taskset -c 0,1, and the table of their ratios
#   --sizes        also the in-memory cost per GB at 1, 2, 4 and 8 x BYTES on the disk: cp,
#                  ORDAXOS2 S (with -U75, so that 8 GB stays in memory), ordf32, GNU sort and
#                  DuckDB, default threads
#   --plot         implies --sizes; draws seconds per GB against input size and the goal
#                  ratios as bars into bench/sort_bench.png (gnuplot: apt-get install gnuplot-nox)
# Environment: WORK_DIR (data on the disk; default a fresh directory under /tmp, removed at the
# end), SHM_DIR (data on tmpfs; default a fresh directory under /dev/shm, removed at the end),
# BUILD_DIR (Release build; default <repo>/build-bench), ROUNDS (copy floor rounds, default 3),
# BASELINE (a git revision: it is built too and its ORDAXOS2 and ordf32 run beside ours in the
# copy floor rounds and the goal rows, for figures before and after in one run), DUCKDB_DIR
# (default ~/.cache/ordax-bench/duckdb, outside the repository).
# Needs /usr/bin/time (apt-get install -y time), about 4.5 x BYTES of free disk (34 x with
# --sizes) and 3 x BYTES of free tmpfs: each data set is removed before the next is made, and
# outputs are kept only as checksums.
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
two_threads=0
sizes=0
plot=0
while [ $# -gt 0 ]; do
    case $1 in
        --two-threads) two_threads=1 ;;
        --sizes) sizes=1 ;;
        --plot) plot=1 sizes=1 ;;
        --help) sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
        -*) echo "unknown flag $1 (see --help)" >&2; exit 2 ;;
        *) break ;;
    esac
    shift
done
bytes=${1:-1000000000}
strings=${2:-50}
rounds=${ROUNDS:-3}
build=${BUILD_DIR:-$repo/build-bench}
work=${WORK_DIR:-$(mktemp -d /tmp/ordax-bench.XXXXXX)}
shm=""
if [ -n "${SHM_DIR:-}" ]; then
    shm=$SHM_DIR
elif [ -d /dev/shm ] && [ -w /dev/shm ]; then
    shm=$(mktemp -d /dev/shm/ordax-bench.XXXXXX)
fi
mkdir -p "$work" ${shm:+"$shm"}
trap 'rm -rf "$work" ${shm:+"$shm"}' EXIT

[ -x /usr/bin/time ] || { echo "needs /usr/bin/time (apt-get install -y time)" >&2; exit 1; }
disk_need=$((bytes * 45 / 10000000000 + 1))
[ "$sizes" = 1 ] && disk_need=$((bytes * 340 / 10000000000 + 1))
echo "Free space in $work (about $disk_need GB needed):"
df -h "$work" | tail -1
if [ -n "$shm" ]; then
    echo "Free space in $shm (about $((bytes * 3 / 1000000000 + 1)) GB needed):"
    df -h "$shm" | tail -1
fi
cpu=$(lscpu | sed -n 's/^Model name: *//p' | head -1)
machine="$cpu, $(nproc) CPUs, $(free -g | awk '/^Mem:/ { print $2 }') GB"
echo "Machine: $machine; $(date -u '+%Y-%m-%d %H:%M UTC')"
load_before=$(uptime | sed 's/.*load average: //')
echo "Load average before: $load_before"

cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=Release -DORDAX_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j8 --target ORDAXOS2 ordf32 >/dev/null
ordax="$build/bin/ORDAXOS2"
ordf32="$build/bin/ordf32"
g++ -O2 -o "$work/gen_records" "$repo/bench/gen_records.cpp"

base_ordax=""
base_ordf32=""
if [ -n "${BASELINE:-}" ]; then
    echo "Baseline: $(git -C "$repo" log -1 --format='%h %s' "$BASELINE")"
    mkdir -p "$work/baseline-src"
    git -C "$repo" archive "$BASELINE" | tar -x -C "$work/baseline-src"
    cmake -S "$work/baseline-src" -B "$work/baseline-build" -DCMAKE_BUILD_TYPE=Release \
        -DORDAX_BUILD_TESTS=OFF >/dev/null
    cmake --build "$work/baseline-build" -j8 --target ORDAXOS2 ordf32 >/dev/null
    base_ordax="$work/baseline-build/bin/ORDAXOS2"
    base_ordf32="$work/baseline-build/bin/ordf32"
fi

# DuckDB from npm, in a cache folder outside the repository.
duckdb_dir=${DUCKDB_DIR:-$HOME/.cache/ordax-bench/duckdb}
duckdb=""
duckdb_note=""
if ! command -v node >/dev/null; then
    duckdb_note="no node"
elif [ -d "$duckdb_dir/node_modules/@duckdb/node-api" ]; then
    duckdb=yes
elif ! command -v npm >/dev/null; then
    duckdb_note="no npm"
elif mkdir -p "$duckdb_dir" &&
    npm install --prefix "$duckdb_dir" --no-audit --no-fund --silent @duckdb/node-api \
        >"$work/npm.log" 2>&1; then
    duckdb=yes
else
    duckdb_note="npm could not install @duckdb/node-api: $(tail -1 "$work/npm.log")"
fi
if [ -n "$duckdb" ]; then
    duckdb_package="$duckdb_dir/node_modules/@duckdb/node-api/package.json"
    echo "DuckDB: @duckdb/node-api $(node -p "require('$duckdb_package').version")"
else
    echo "DuckDB rows skipped: $duckdb_note"
fi

separator=$'\x01'  # never in the data, so -k1.1,1.10 is the first 10 bytes of each record
gnu_sort=(env LC_ALL=C sort -t "$separator" -T "$work")
two_cores=(taskset -c "0,1")

# The sort phase takes two thirds of 36 % of the available memory for text, so this much
# memory gives loads of about BYTES / STRINGS.
external_memory=$((bytes * 300 / (3 * 36) / strings))
used=$((36 * (external_memory / 100)))  # what its "bytes will be used by sort" line says
ours_memory=(env ORDAX_TOTPHYSMEM="$external_memory" ORDAX_TOTRESMEM=0)

input_bytes=1   # size of the job's input, for the peak memory multiple
declare -A wall_of   # seconds of a run, by its key
declare -A peak_of   # its peak memory as a multiple of its input

# timed DIR REPLIES COMMAND...: runs COMMAND in DIR with REPLIES on standard input; sets $wall
# (seconds, to the millisecond: /usr/bin/time gives only hundredths) and $peak_kib. Output goes
# to $work/run.out and $work/run.err.
timed() {
    local dir=$1 replies=$2
    shift 2
    sync
    local start end
    start=$(date +%s%N)
    (cd "$dir" && printf '%s\n' "$replies" | /usr/bin/time -f '%M' -o "$work/time.txt" "$@" \
        >"$work/run.out" 2>"$work/run.err") || { echo "$* failed:"; tail -5 "$work/run.err"; exit 1; }
    end=$(date +%s%N)
    wall=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", (b - a) / 1e9 }')
    read -r peak_kib < "$work/time.txt"
}

# multiple: the peak memory of the last run as a multiple of the input.
multiple() {
    awk -v p="$peak_kib" -v b="$input_bytes" 'BEGIN { printf "%.2f", p * 1024 / b }'
}

# measure LABEL REPLIES COMMAND...: timed in $work, and prints its line without the ratio.
measure() {
    local label=$1
    shift
    timed "$work" "$@"
    printf '  %-50s %8.2f s %7d MiB %5s x input' "$label" "$wall" $((peak_kib / 1024)) "$(multiple)"
}

# ratio SECONDS REFERENCE [NAME]: ends the line of a run with its time as a multiple of REFERENCE.
ratio() {
    printf '   %5.2f x %s\n' "$(awk -v a="$1" -v b="$2" 'BEGIN { print (b > 0 ? a / b : 0) }')" \
        "${3:-GNU sort}"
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

# gnu_runs KEY LABEL ARGS...: GNU sort with ARGS, one thread and default threads (and two
# threads on two cores with --two-threads); keeps the checksums of its output (gnu_records,
# gnu_keys) and its times under KEY, the reference of the runs of ours that follow.
gnu_runs() {
    local key=$1 label=$2
    shift 2
    gnu_key=$key
    measure "GNU sort $label --parallel=1" "" "${gnu_sort[@]}" --parallel=1 -o "$work/gnu.out" "$@"
    echo
    wall_of[$key:gnu:1]=$wall
    gnu_records=$(checksum "$work/gnu.out")
    gnu_keys=$(checksum "$work/gnu.out" keys)
    rm -f "$work/gnu.out"
    measure "GNU sort $label (default threads)" "" "${gnu_sort[@]}" -o "$work/gnu.out" "$@"
    echo
    wall_of[$key:gnu:n]=$wall
    rm -f "$work/gnu.out"
    if [ "$two_threads" = 1 ]; then
        measure "GNU sort $label --parallel=2, cores 0-1" "" "${two_cores[@]}" "${gnu_sort[@]}" \
            --parallel=2 -o "$work/gnu.out" "$@"
        echo
        wall_of[$key:gnu:2]=$wall
        rm -f "$work/gnu.out"
    fi
}

# ours KEY LABEL OUTPUT CHECK REPLIES COMMAND...: the command with ORDAX_THREADS=1 and with its
# default threads (and with ORDAX_THREADS=2 on two cores with --two-threads); checks the outputs
# (CHECK: records or keys) against GNU sort's and each other, keeps the times under KEY. In
# COMMAND, @ORDAX@ and @ORDF32@ stand for the programs; with BASELINE the baseline's run too.
ours() {
    local key=$1 label=$2 output=$3 check=$4 replies=$5
    shift 5
    local command=("${@/#@ORDAX@/$ordax}")
    command=("${command[@]/#@ORDF32@/$ordf32}")
    measure "$label ORDAX_THREADS=1" "$replies" env ORDAX_THREADS=1 "${command[@]}"
    ratio "$wall" "${wall_of[$gnu_key:gnu:1]}"
    wall_of[$key:1]=$wall
    local one
    one=$(checksum "$work/$output")
    local expected=$gnu_records
    [ "$check" = keys ] && expected=$gnu_keys
    [ "$(checksum "$work/$output" "$check")" = "$expected" ] || echo "    OUTPUT DIFFERS FROM GNU SORT"
    rm -f "$work/$output" "$work/SORTPARM.DAT"
    measure "$label (default threads)" "$replies" "${command[@]}"
    ratio "$wall" "${wall_of[$gnu_key:gnu:n]}"
    wall_of[$key:n]=$wall
    peak_of[$key:n]=$(multiple)
    passes=$(tr '\r' '\n' < "$work/run.out" | grep -cE '^Pass [0-9]+\.' || true)
    [ "$(checksum "$work/$output")" = "$one" ] || echo "    OUTPUT DIFFERS FROM ORDAX_THREADS=1"
    rm -f "$work/$output" "$work/SORTPARM.DAT"
    if [ "$two_threads" = 1 ]; then
        measure "$label ORDAX_THREADS=2, cores 0-1" "$replies" env ORDAX_THREADS=2 \
            "${two_cores[@]}" "${command[@]}"
        ratio "$wall" "${wall_of[$gnu_key:gnu:2]}"
        wall_of[$key:2]=$wall
        [ "$(checksum "$work/$output")" = "$one" ] || echo "    OUTPUT DIFFERS FROM ORDAX_THREADS=1"
        rm -f "$work/$output" "$work/SORTPARM.DAT"
    fi
    if [ -n "$base_ordax" ]; then
        command=("${@/#@ORDAX@/$base_ordax}")
        command=("${command[@]/#@ORDF32@/$base_ordf32}")
        measure "$label (default threads), baseline" "$replies" "${command[@]}"
        ratio "$wall" "${wall_of[$gnu_key:gnu:n]}"
        wall_of[$key:base]=$wall
        [ "$(checksum "$work/$output")" = "$one" ] || echo "    OUTPUT DIFFERS FROM OURS"
        rm -f "$work/$output" "$work/SORTPARM.DAT"
    fi
}

# The merge passes of the last default-threads run of ours.
report_passes() {
    echo "    merge passes: $passes"
}

# duckdb_sort INPUT OUTPUT: DuckDB's ORDER BY on the first 10 bytes of each line.
duckdb_sort=(node "$repo/bench/duckdb_sort.js" "$duckdb_dir")

echo
echo "In memory, $bytes bytes of CR LF lines, one 10-byte character key"
"$work/gen_records" lines "$bytes" 1 > "$work/LINES.TXT"
input_bytes=$(stat -c %s "$work/LINES.TXT")
gnu_runs lines "lines" -k1.1,1.10 "$work/LINES.TXT"
for method in S Q H; do
    ours "$method-lines" "ORDAXOS2 $method lines" OUT.TXT records \
        "$method C C LINES.TXT OUT.TXT V 1 10 C A 0" @ORDAX@ -Q
done
echo "ordf32, the same lines"
ours ordf32 "ordf32 one key" out.txt records "" @ORDF32@ 1 10 A -iLINES.TXT -oout.txt
gnu_runs three "three keys D A D" -k1.1,1.3r -k1.20,1.27 -k1.50,1.55r "$work/LINES.TXT"
ours three "ordf32 three keys D A D" out.txt records "" @ORDF32@ 1 3 D 20 8 A 50 6 D \
    -iLINES.TXT -oout.txt

echo
echo "Merge only: the same lines as five presorted files"
(cd "$work" && split -n l/5 -d LINES.TXT part && rm LINES.TXT &&
     for part in part0?; do "${gnu_sort[@]}" -k1.1,1.10 -o "$part.txt" "$part" && rm "$part"; done)
parts=(part00.txt part01.txt part02.txt part03.txt part04.txt)
gnu_runs merge "-m" -m -k1.1,1.10 "${parts[@]/#/$work/}"
ours merge "ORDAXOS2 merge only" OUT.TXT records "M 5 ${parts[*]} OUT.TXT V 1 10 C A 0" @ORDAX@ -Q
# ORDAXOS2 gives its output its name only once the output is on the disk (fsync), GNU sort
# leaves it in the page cache: writing as many bytes and making them durable the same way, with
# nothing read or merged, is less than any merge with a durable output can take here.
output_bytes=$(cat "${parts[@]/#/$work/}" | wc -c)
measure "durable write of as many bytes (dd)" "" dd if=/dev/zero of=copy.out bs=1M \
    count="$output_bytes" iflag=count_bytes conv=fsync status=none
ratio "$wall" "${wall_of[merge:gnu:n]}"
rm -f "$work/copy.out"
rm -f "${parts[@]/#/$work/}"

echo
echo "External, $bytes bytes of CR LF lines in about $strings strings"
"$work/gen_records" lines "$bytes" 1 > "$work/LINES.TXT"
input_bytes=$(stat -c %s "$work/LINES.TXT")
gnu_runs external "lines -S ${used}b" -S "${used}b" -k1.1,1.10 "$work/LINES.TXT"
ours external "ORDAXOS2 S lines external" OUT.TXT records \
    "S C C LINES.TXT OUT.TXT V 1 10 C A 0" "${ours_memory[@]}" @ORDAX@ -Q
report_passes
# The least an external job can do with a durable output: write the input's bytes twice (the
# strings, then the output) durably and read them back once.
timed "$work" "" sh -c \
    'cat LINES.TXT LINES.TXT | dd of=twice.out bs=4M iflag=fullblock conv=fsync status=none'
floor=$wall
timed "$work" "" dd if=twice.out of=/dev/null bs=4M status=none
wall=$(awk -v a="$floor" -v b="$wall" 'BEGIN { print a + b }')
wall_of[external:floor]=$wall
printf '  %-50s %8.2f s\n' "durable write of 2 x the input, and its read" "$wall"
rm -f "$work/twice.out" "$work/LINES.TXT"

echo
echo "In memory, $bytes bytes of CR LF lines with heavy ties (1,000 distinct keys)"
"$work/gen_records" ties "$bytes" 3 1000 > "$work/TIES.TXT"
input_bytes=$(stat -c %s "$work/TIES.TXT")
gnu_runs ties "ties" -k1.1,1.10 "$work/TIES.TXT"
for method in S H; do
    ours "$method-ties" "ORDAXOS2 $method ties" OUT.TXT keys \
        "$method C C TIES.TXT OUT.TXT V 1 10 C A 0" @ORDAX@ -Q
done
ours ordf32-ties "ordf32 ties" out.txt keys "" @ORDF32@ 1 10 A -iTIES.TXT -oout.txt
rm -f "$work/TIES.TXT"

echo
echo "In memory, $bytes bytes of fixed 100-byte records, one 10-byte character key"
"$work/gen_records" fixed "$bytes" 2 > "$work/FIXED.DAT"
input_bytes=$(stat -c %s "$work/FIXED.DAT")
gnu_runs fixed "fixed" -k1.1,1.10 "$work/FIXED.DAT"
for method in S Q H; do
    ours "$method-fixed" "ORDAXOS2 $method fixed" OUT.DAT records \
        "$method C C FIXED.DAT OUT.DAT F 100 1 10 C A 0" @ORDAX@ -Q
done

echo
echo "External, the fixed records in about $strings strings"
gnu_runs fixed-external "fixed -S ${used}b" -S "${used}b" -k1.1,1.10 "$work/FIXED.DAT"
ours fixed-external "ORDAXOS2 S fixed external" OUT.DAT records \
    "S C C FIXED.DAT OUT.DAT F 100 1 10 C A 0" "${ours_memory[@]}" @ORDAX@ -Q
report_passes
rm -f "$work/FIXED.DAT"

# floor_round MEDIUM DIR: one round of the copy floor in DIR; appends each time to times[KEY].
declare -A times
floor_round() {
    local medium=$1 dir=$2
    # note KEY: keeps the last run's time (and peak memory for ours) under MEDIUM:KEY.
    note() {
        times[$medium:$1]+="$wall "
        peak_of[$medium:$1]=$(multiple)
    }
    input_bytes=$(stat -c %s "$dir/LINES.TXT")
    timed "$dir" "" cp LINES.TXT copy.out; note cp-lines; rm -f "$dir/copy.out"
    timed "$dir" "" dd if=LINES.TXT of=copy.out bs=4M conv=fsync status=none
    note dd-lines; rm -f "$dir/copy.out"
    local set=ours program=$ordax filter=$ordf32
    for set in ours ${base_ordax:+base}; do
        if [ "$set" = base ]; then program=$base_ordax filter=$base_ordf32; fi
        for method in S Q; do
            timed "$dir" "$method C C LINES.TXT OUT.TXT V 1 10 C A 0" "$program" -Q
            note "$set:$method-lines"; rm -f "$dir/OUT.TXT" "$dir/SORTPARM.DAT"
        done
        timed "$dir" "" "$filter" 1 10 A -iLINES.TXT -oout.txt; note "$set:ordf32"
        rm -f "$dir/out.txt"
    done
    if [ -n "$duckdb" ]; then
        timed "$dir" "" "${duckdb_sort[@]}" LINES.TXT duck.out 10; note duckdb
        rm -f "$dir/duck.out"
    fi
    input_bytes=$(stat -c %s "$dir/FIXED.DAT")
    timed "$dir" "" cp FIXED.DAT copy.out; note cp-fixed; rm -f "$dir/copy.out"
    timed "$dir" "" dd if=FIXED.DAT of=copy.out bs=4M conv=fsync status=none
    note dd-fixed; rm -f "$dir/copy.out"
    for set in ours ${base_ordax:+base}; do
        program=$ordax
        [ "$set" = base ] && program=$base_ordax
        timed "$dir" "S C C FIXED.DAT OUT.DAT F 100 1 10 C A 0" "$program" -Q
        note "$set:S-fixed"; rm -f "$dir/OUT.DAT" "$dir/SORTPARM.DAT"
    done
}

# median VALUES...: the middle value (the lower middle of an even count).
median() {
    printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'
}

media=()
[ -n "$shm" ] && media+=(tmpfs)
media+=(disk)
echo
echo "The copy floor: medians of $rounds rounds, default threads, on ${media[*]}"
[ -n "$shm" ] || echo "  (tmpfs rows skipped: no writable /dev/shm)"
for medium in "${media[@]}"; do
    dir=$work
    [ "$medium" = tmpfs ] && dir=$shm
    "$work/gen_records" lines "$bytes" 1 > "$dir/LINES.TXT"
    "$work/gen_records" fixed "$bytes" 2 > "$dir/FIXED.DAT"
    for ((round = 1; round <= rounds; ++round)); do floor_round "$medium" "$dir"; done
    rm -f "$dir/LINES.TXT" "$dir/FIXED.DAT"
    for key in cp-lines dd-lines ours:S-lines ours:Q-lines ours:ordf32 ${base_ordax:+base:S-lines} \
        ${base_ordax:+base:Q-lines} ${base_ordax:+base:ordf32} ${duckdb:+duckdb} cp-fixed \
        dd-fixed ours:S-fixed ${base_ordax:+base:S-fixed}; do
        # shellcheck disable=SC2086
        wall_of[$medium:$key]=$(median ${times[$medium:$key]})
        printf '  %-7s %-22s %8.2f s  (%s)  %5s x input\n' "$medium" "$key" \
            "${wall_of[$medium:$key]}" "${times[$medium:$key]% }" "${peak_of[$medium:$key]}"
    done
done

# Seconds per GB in memory against the input size, on the disk.
if [ "$sizes" = 1 ]; then
    echo
    echo "In memory on the disk, seconds per GB at 1, 2, 4 and 8 x $bytes bytes, default threads"
    sizes_data="$work/sizes.dat"
    echo "# GB cp ORDAXOS2 ordf32 GNU_sort DuckDB" > "$sizes_data"
    printf '  %6s %8s %8s %8s %8s %8s\n' GB cp ORDAXOS2 ordf32 "GNU sort" DuckDB
    for factor in 1 2 4 8; do
        "$work/gen_records" lines $((bytes * factor)) 1 > "$work/LINES.TXT"
        input_bytes=$(stat -c %s "$work/LINES.TXT")
        gb=$(awk -v b="$input_bytes" 'BEGIN { printf "%.3f", b / 1e9 }')
        per_gb() { awk -v a="$wall" -v g="$gb" 'BEGIN { printf "%.3f", a / g }'; }
        timed "$work" "" cp LINES.TXT copy.out; cp_gb=$(per_gb); rm -f "$work/copy.out"
        timed "$work" "S C C LINES.TXT OUT.TXT V 1 10 C A 0" "$ordax" -Q -U75; ordax_gb=$(per_gb)
        ordax_passes=$(tr '\r' '\n' < "$work/run.out" | grep -cE '^Pass [0-9]+\.' || true)
        ordax_peak=$(multiple)
        rm -f "$work/OUT.TXT" "$work/SORTPARM.DAT"
        # ordf32 asks at its terminal whether to go on when the input takes more than a third of
        # the available memory; told of four times the input it sorts the same way, unasked.
        timed "$work" "" env ORDAX_TOTPHYSMEM=$((input_bytes * 4)) ORDAX_TOTRESMEM=0 \
            "$ordf32" 1 10 A -iLINES.TXT -oout.txt
        ordf32_gb=$(per_gb)
        rm -f "$work/out.txt"
        timed "$work" "" "${gnu_sort[@]}" -k1.1,1.10 -o gnu.out LINES.TXT; gnu_gb=$(per_gb)
        rm -f "$work/gnu.out"
        duck_gb=NaN
        if [ -n "$duckdb" ]; then
            timed "$work" "" "${duckdb_sort[@]}" LINES.TXT duck.out 10; duck_gb=$(per_gb)
            rm -f "$work/duck.out"
        fi
        rm -f "$work/LINES.TXT"
        echo "$gb $cp_gb $ordax_gb $ordf32_gb $gnu_gb $duck_gb" >> "$sizes_data"
        printf '  %6s %8s %8s %8s %8s %8s   ORDAXOS2: %s merge passes, peak %s x input\n' \
            "$gb" "$cp_gb" "$ordax_gb" "$ordf32_gb" "$gnu_gb" "$duck_gb" "$ordax_passes" \
            "$ordax_peak"
    done
fi

# The goal table: ours against its reference, the goal, and the baseline's ratio.
goal_data="$work/goals.dat"
: > "$goal_data"
goal_row() {  # LABEL OURS_KEY REFERENCE_KEY REFERENCE_NAME GOAL [PEAK_KEY]
    local label=$1 key=$2 reference=$3 name=$4 goal=$5
    local mine=${wall_of[$key]:-} against=${wall_of[$reference]:-}
    if [ -z "$mine" ] || [ -z "$against" ]; then
        printf '| %s | skipped | | | <= %s x | | |\n' "$label" "$goal"
        return
    fi
    local value before=NaN peak=""
    value=$(awk -v a="$mine" -v b="$against" 'BEGIN { printf "%.2f", a / b }')
    local base_key=${key/ours:/base:}
    [ "$base_key" = "$key" ] && base_key=${key%:n}:base
    if [ -n "$base_ordax" ] && [ -n "${wall_of[$base_key]:-}" ]; then
        before=$(awk -v a="${wall_of[$base_key]}" -v b="$against" \
            'BEGIN { printf "%.2f x", a / b }')
    fi
    [ -n "${6:-}" ] && peak="${peak_of[$6]:-} x"
    printf '| %s | %.2f s | %s %.2f s | %s x | <= %s x | %s | %s |\n' "$label" "$mine" "$name" \
        "$against" "$value" "$goal" "$peak" "${before/NaN/}"
    printf '"%s" %s %s %s\n' "$label" "$value" "$goal" "${before% x}" >> "$goal_data"
}
echo
echo "Goal table, $bytes bytes (copy floor rows: medians of $rounds rounds)"
echo "| job | ours | against | ratio | goal | peak memory | baseline ratio |"
echo "|---|---|---|---|---|---|---|"
[ -n "$shm" ] && {
    goal_row "S lines, tmpfs" tmpfs:ours:S-lines tmpfs:cp-lines cp 1.3 tmpfs:ours:S-lines
    goal_row "Q lines, tmpfs" tmpfs:ours:Q-lines tmpfs:cp-lines cp 1.3 tmpfs:ours:Q-lines
    goal_row "S fixed, tmpfs" tmpfs:ours:S-fixed tmpfs:cp-fixed cp 1.3 tmpfs:ours:S-fixed
}
goal_row "S lines, disk" disk:ours:S-lines disk:dd-lines "dd fsync" 1.3 disk:ours:S-lines
goal_row "Q lines, disk" disk:ours:Q-lines disk:dd-lines "dd fsync" 1.3 disk:ours:Q-lines
goal_row "S fixed, disk" disk:ours:S-fixed disk:dd-fixed "dd fsync" 1.3 disk:ours:S-fixed
goal_row "H, 1,000 keys" H-ties:n ties:gnu:n "GNU sort" 0.25 H-ties:n
goal_row "external" external:n external:gnu:n "GNU sort" 0.2
goal_row "external, floor" external:n external:floor "2 x dd + read" 2.5
goal_row "merge only" merge:n merge:gnu:n "sort -m" 0.25
[ -n "$shm" ] && goal_row "ordf32, tmpfs" tmpfs:ours:ordf32 tmpfs:cp-lines cp 1.3
goal_row "ordf32, disk" disk:ours:ordf32 disk:cp-lines cp 1.3
[ -n "$shm" ] && [ -n "$duckdb" ] &&
    goal_row "S / DuckDB, tmpfs" tmpfs:ours:S-lines tmpfs:duckdb DuckDB 0.5
[ -n "$duckdb" ] && goal_row "S / DuckDB, disk" disk:ours:S-lines disk:duckdb DuckDB 0.5
[ -n "$duckdb" ] || echo "(DuckDB rows skipped: $duckdb_note)"

if [ "$two_threads" = 1 ]; then
    echo
    echo "On two cores (taskset -c 0,1): ORDAX_THREADS=2 against sort --parallel=2, goal <= 0.5 x"
    echo "| job | ours | GNU sort | ratio |"
    echo "|---|---|---|---|"
    for pair in "S-lines lines" "Q-lines lines" "H-lines lines" "ordf32 lines" "three three" \
        "merge merge" "external external" "S-ties ties" "H-ties ties" "ordf32-ties ties" \
        "S-fixed fixed" "Q-fixed fixed" "H-fixed fixed" "fixed-external fixed-external"; do
        read -r job reference <<<"$pair"
        printf '| %s | %.2f s | %.2f s | %s x |\n' "$job" "${wall_of[$job:2]}" \
            "${wall_of[$reference:gnu:2]}" \
            "$(awk -v a="${wall_of[$job:2]}" -v b="${wall_of[$reference:gnu:2]}" \
                'BEGIN { printf "%.2f", a / b }')"
    done
fi

load_after=$(uptime | sed 's/.*load average: //')
echo
echo "Load average before: $load_before; after: $load_after"

if [ "$plot" = 1 ]; then
    if ! command -v gnuplot >/dev/null; then
        echo "No picture: gnuplot is missing (apt-get install gnuplot-nox)"
        exit 0
    fi
    picture="$repo/bench/sort_bench.png"
    caption="$machine; $(date -u '+%Y-%m-%d'); load average $load_before before, $load_after after"
    baseline_title=""
    baseline_bars=""
    if [ -n "$base_ordax" ]; then
        baseline_title="the baseline's, "
        baseline_bars='"" using 4 title "baseline", '
    fi
    gnuplot <<EOF
set terminal pngcairo size 1500,650 font "sans,10"
set output "$picture"
set multiplot layout 1,2 title "$caption"
set title "Seconds per GB in memory, on the disk, default threads"
set xlabel "input size (GB)"
set ylabel "seconds per GB"
set logscale x 2
set key outside right top
set yrange [0:*]
set grid
set bmargin 9
set offsets graph 0.05, graph 0.05, 0, 0
plot "$sizes_data" using 1:5:xtic(sprintf("%g", \$1)) with linespoints title "GNU sort", \
     "" using 1:6 with linespoints title "DuckDB", \
     "" using 1:3 with linespoints title "ORDAXOS2 S", \
     "" using 1:4 with linespoints title "ordf32", \
     "" using 1:2 with linespoints title "cp"
unset logscale x
set offsets 0, 0, 0, 0
set rmargin 6
set title "Goal table: the ratio measured, ${baseline_title}and the goal (lower is better)"
set xlabel ""
set ylabel "ratio"
set style data histograms
set style histogram clustered gap 1
set style fill solid 0.8 border -1
set xtics rotate by -40 scale 0
set key inside right top
plot "$goal_data" using 2:xtic(1) title "measured", \
     $baseline_bars"" using 3 title "goal"
unset multiplot
EOF
    echo "Picture: $picture ($caption)"
fi
