#!/usr/bin/env bash
# ordax-dask on a local cluster of WORKERS worker processes (ORDAX_THREADS split between them)
# beside one ordax on all cores, on the same data in one run: about BYTES of 100-byte LF lines
# in four input files, sorted whole-line. ordax-dask runs three times: a folder of parts with
# the pieces in the job folder, the same with the pieces sent through Dask (--scratch), and
# one file; every output is checked byte for byte against ordax's. Then the rates of
# single tasks, for the throughput model of ordax-dask(1): one ordax --partition of a range of
# SPLIT bytes into WORKERS pieces, and one ordax sort of a part of BYTES / WORKERS, each with
# the threads of one worker. Each line gives wall seconds, MB/s of input and the ratio to the
# one ordax; the load average is printed before and after.
#
# Usage: bench/cluster_bench.sh [BYTES] [WORKERS]   (defaults: 4000000000, 4)
#        a quick run: bench/cluster_bench.sh 200000000
# Environment: WORK_DIR (data; default a fresh directory under /tmp, removed at the end),
# BUILD_DIR (Release build; default <repo>/build-bench), ORDAX (an ordax built elsewhere),
# PYTHON (one with Dask distributed; default /usr/bin/python3), SPLIT (default 128M bytes).
# Needs /usr/bin/time, python3-distributed and about 6 x BYTES of free disk.
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
bytes=${1:-4000000000}
workers=${2:-4}
split=${SPLIT:-134217728}
build=${BUILD_DIR:-$repo/build-bench}
python=${PYTHON:-/usr/bin/python3}
work=${WORK_DIR:-$(mktemp -d /tmp/ordax-cluster-bench.XXXXXX)}
mkdir -p "$work"
trap 'rm -rf "$work"' EXIT

[ -x /usr/bin/time ] || { echo "needs /usr/bin/time (apt-get install -y time)" >&2; exit 1; }
"$python" -c 'import distributed' || { echo "needs python3-distributed for $python" >&2; exit 1; }
cores=$(nproc)
echo "CPUs: $cores; workers: $workers x ORDAX_THREADS=$((cores / workers)); load before: $(uptime | sed 's/.*load average/load average/')"
df -h "$work" | tail -1

cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=Release -DORDAX_BUILD_TESTS=OFF \
      -DORDAX_DASK_PYTHON="$python" >/dev/null
targets=()
[ -n "${ORDAX:-}" ] || targets+=(ordax)
cmake --build "$build" -j8 ${targets[@]+--target "${targets[@]}"} >/dev/null
ordax=${ORDAX:-$build/bin/ordax}
dask=$build/bin/ordax-dask
g++ -O2 -o "$work/gen_records" "$repo/bench/gen_records.cpp"

inputs=()
for n in 0 1 2 3; do
  "$work/gen_records" fixed $((bytes / 4)) $((n + 26)) > "$work/in$n"
  inputs+=("$work/in$n")
done
total=$(cat "${inputs[@]}" | wc -c)
echo "input: $total bytes in ${#inputs[@]} files"

base=0
# measure LABEL BYTES COMMAND...: prints wall seconds, MB/s of BYTES and the ratio to the
# first measure; sets $wall.
measure() {
  local label=$1 size=$2
  shift 2
  sync
  /usr/bin/time -f '%e' -o "$work/time.txt" "$@" >/dev/null
  wall=$(cat "$work/time.txt")
  [ "$base" != 0 ] || base=$wall
  awk -v l="$label" -v w="$wall" -v s="$size" -v b="$base" \
    'BEGIN { printf "%-52s %8.2f s %8.1f MB/s %6.2f x\n", l, w, s / w / 1e6, w / b }'
}

measure "ordax, all cores" "$total" "$ordax" -o "$work/one.out" "${inputs[@]}"
rm -rf "$work/parts"
measure "ordax-dask, $workers workers, folder of parts" "$total" \
  "$dask" --local-workers="$workers" --ordax="$ordax" --split-size="$split" \
  "${inputs[@]}" -o "$work/parts"
cat "$work"/parts/part-* | cmp - "$work/one.out"
rm -rf "$work/parts"
mkdir -p "$work/scratch"
measure "ordax-dask, $workers workers, pieces sent (--scratch)" "$total" \
  "$dask" --local-workers="$workers" --ordax="$ordax" --split-size="$split" \
  --scratch="$work/scratch" "${inputs[@]}" -o "$work/parts"
cat "$work"/parts/part-* | cmp - "$work/one.out"
rm -rf "$work/parts"
measure "ordax-dask, $workers workers, --single-file" "$total" \
  "$dask" --local-workers="$workers" --ordax="$ordax" --split-size="$split" --single-file \
  "${inputs[@]}" -o "$work/single.out"
cmp "$work/single.out" "$work/one.out"
rm -f "$work/single.out"
echo "outputs: the same bytes as ordax's"

# Single tasks with one worker's threads: splitters of an even spread of the sorted output.
threads=$((cores / workers))
lines=$((total / 100))
for p in $(seq 1 $((workers - 1))); do
  sed -n "$((lines * p / workers))p" "$work/one.out"
done > "$work/splitters"
head -c "$split" "${inputs[0]}" > "$work/range"
range=$(wc -c < "$work/range")
mkdir -p "$work/pieces"
measure "one partition task ($range bytes, $threads threads)" "$range" \
  env ORDAX_THREADS=$threads "$ordax" --partition="$work/splitters" --pieces="$work/pieces/p-" \
  "$work/range"
head -c $((total / workers)) "$work/one.out" > "$work/part"
measure "one part sort task ($((total / workers)) bytes, $threads threads)" $((total / workers)) \
  env ORDAX_THREADS=$threads "$ordax" -o "$work/part.out" "$work/part"
echo "load after: $(uptime | sed 's/.*load average/load average/')"
