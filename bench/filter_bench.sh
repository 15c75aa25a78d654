#!/usr/bin/env bash
# Times ordf32 against GNU sort (C locale, single-threaded and default) on 1 GB of random lines,
# sorted on one 10-byte key and on three keys of mixed order; prints wall time and peak memory.
#
# Usage: bench/filter_bench.sh [bytes]     (default 1000000000)
# Environment: BUILD_DIR (Release build, default <repo>/build-bench), WORK_DIR (data, default
# a fresh directory under /tmp; it is removed at the end).
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
bytes=${1:-1000000000}
build=${BUILD_DIR:-$repo/build-bench}
work=${WORK_DIR:-$(mktemp -d /tmp/ordf32-bench.XXXXXX)}
mkdir -p "$work"
trap 'rm -rf "$work"' EXIT

[ -x /usr/bin/time ] || { echo "needs /usr/bin/time (apt-get install -y time)" >&2; exit 1; }
need=$((bytes * 5 / 1000000000 + 1))
echo "Free space in $work (about ${need} GB needed):"
df -h "$work" | tail -1

cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=Release -DORDAX_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target ordf32 >/dev/null
ordf32="$build/bin/ordf32"

# Lines of 90 to 110 random printable bytes (0x21-0x7E) ending in CR LF: every key lies inside
# every line, and the byte 0x01 given to sort -t never occurs, so field 1 is the whole line.
cat >"$work/generate.cpp" <<'CPP'
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>
int main(int argc, char** argv) {
    int64_t total = std::strtoll(argv[1], nullptr, 10);
    uint64_t state = 0x9E3779B97F4A7C15ull;
    auto next = [&state]() {
        state ^= state << 13; state ^= state >> 7; state ^= state << 17; return state;
    };
    std::vector<char> block(1 << 20);
    size_t used = 0;
    for (int64_t written = 0; written < total;) {
        int length = 90 + static_cast<int>(next() % 21);
        if (used + length + 2 > block.size()) { std::fwrite(block.data(), 1, used, stdout); used = 0; }
        for (int i = 0; i < length; ++i) block[used++] = static_cast<char>(0x21 + next() % 94);
        block[used++] = '\r';
        block[used++] = '\n';
        written += length + 2;
    }
    std::fwrite(block.data(), 1, used, stdout);
}
CPP
c++ -O2 -o "$work/generate" "$work/generate.cpp"
"$work/generate" "$bytes" >"$work/in.txt"
echo "Input: $(stat -c %s "$work/in.txt") bytes, $(wc -l <"$work/in.txt") lines"

sep=$'\x01'
# name | ordf32 keys | GNU sort keys
cases=(
  "one 10-byte key|1 10 A|-k1.1,1.10"
  "three keys D A D|1 3 D 20 8 A 50 6 D|-k1.1,1.3r -k1.20,1.27 -k1.50,1.55r"
)

# Runs a command under /usr/bin/time -v; prints wall seconds and peak resident MB.
measure() {
  local label=$1; shift
  /usr/bin/time -v -o "$work/time.txt" "$@" >/dev/null 2>"$work/stderr.txt" || {
    echo "$label failed:"; cat "$work/stderr.txt"; exit 1; }
  local wall rss
  wall=$(awk -F': ' '/Elapsed \(wall clock\)/ {print $2}' "$work/time.txt" |
         awk -F: '{ if (NF == 3) print $1*3600 + $2*60 + $3; else print $1*60 + $2 }')
  rss=$(awk -F': ' '/Maximum resident set size/ {printf "%d", $2 / 1024}' "$work/time.txt")
  printf "  %-28s %8.2f s %8d MB\n" "$label" "$wall" "$rss"
}

for entry in "${cases[@]}"; do
  IFS='|' read -r name filter_keys sort_keys <<<"$entry"
  echo "Keys: $name (ordf32 $filter_keys; sort $sort_keys)"
  # shellcheck disable=SC2086
  measure "ordf32" "$ordf32" $filter_keys "-i$work/in.txt" "-o$work/out.ordf32"
  # shellcheck disable=SC2086
  measure "GNU sort --parallel=1" env LC_ALL=C sort --parallel=1 -T "$work" -t "$sep" $sort_keys \
    -o "$work/out.sort1" "$work/in.txt"
  # shellcheck disable=SC2086
  measure "GNU sort (default)" env LC_ALL=C sort -T "$work" -t "$sep" $sort_keys \
    -o "$work/out.sort" "$work/in.txt"
  # Equal keys are practically absent from random lines, so the outputs must match byte for byte.
  if cmp -s "$work/out.ordf32" "$work/out.sort1" && cmp -s "$work/out.sort1" "$work/out.sort"; then
    echo "  outputs identical"
  else
    echo "  OUTPUTS DIFFER"; exit 1
  fi
  rm -f "$work"/out.*
done
