#!/bin/sh
# Host calls an operation of the keyed run: traces one run of the benchmark
# (block size $1, 512 or 2048; $2 keys, 20000 unless given) and counts the
# system calls between its phase marks, divided by the keys.
bench=${BENCH_KEYED:-build/bench/keyed/bench_keyed}
size=${1:-512}
keys=${2:-20000}
trace=$(mktemp)
BENCH_ONLY=$size BENCH_KEYS=$keys strace -f -qq -o "$trace" "$bench" >/dev/null || { rm -f "$trace"; exit 1; }
awk -v keys="$keys" -v size="$size" '
  /write\(-1, "/ { match($0, /"[a-z]+"/); phase = substr($0, RSTART + 1, RLENGTH - 2); next }
  phase != "" && phase != "end" {
    name = $2; sub(/\(.*/, "", name)
    if (name ~ /^[a-z_0-9]+$/) { n[phase]++; c[phase, name]++ }
  }
  END {
    split("insert lookup scan", order, " ")
    for (i = 1; i <= 3; i++) {
      p = order[i]; line = ""
      for (k in c) { split(k, f, SUBSEP); if (f[1] == p) line = line sprintf(" %s %.2f", f[2], c[k] / keys) }
      printf "keyed %s %-6s %6.2f host calls an operation:%s\n", size, p, n[p] / keys, line
    }
  }' "$trace"
rm -f "$trace"
