#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Whole-process comparisons a user would make, side by side in one run:
#   list  against wrestool -l on the same executable
#   all   (PNG, every image at its own edge) against wrestool -x then
#         icotool -x on every group
#   all --original (every group as stored) against wrestool -x of every
#         group
# and the peak resident memory of a 4096-pixel PNG save.
# Usage: bench/cli_vs_icoutils.sh [BUILD_DIR]   (needs hyperfine, icoutils)
. "$(dirname "$0")/common.sh"

cmake --build "$build" --target sowilak-extract make_bench_exe >/dev/null
"$build"/bin/make_bench_exe "$work/bench.dll"

hyperfine --warmup 2 --runs 20 -N --export-json "$work/list.json" \
  "$tool list $work/bench.dll" "wrestool -l $work/bench.dll"
hyperfine --warmup 1 --runs 5 --export-json "$work/all.json" \
  --prepare "rm -rf $work/ours && mkdir -p $work/ours" \
  "$tool all $work/bench.dll $work/ours" "$work/pipeline.sh $work/bench.dll $work/theirs"

hyperfine --warmup 1 --runs 10 --export-json "$work/original.json" \
  --prepare "rm -rf $work/ours-original $work/theirs-original && mkdir -p $work/ours-original $work/theirs-original" \
  "$tool all $work/bench.dll $work/ours-original --original" \
  "wrestool -x -t14 -o $work/theirs-original $work/bench.dll"

ratio() {
  python3 - "$1" <<'PY'
import json, sys
r = json.load(open(sys.argv[1]))["results"]
print(f"{r[1]['mean'] / r[0]['mean']:.2f}")
PY
}
echo "list: sowilak-extract is $(ratio "$work/list.json") x the speed of wrestool -l"
echo "all:  sowilak-extract is $(ratio "$work/all.json") x the speed of wrestool -x + icotool -x"
echo "all --original: sowilak-extract is $(ratio "$work/original.json") x the speed of wrestool -x"

"$build"/bin/make_bench_exe "$work/bench.dll"
peak=$( { /usr/bin/time -f '%M' "$tool" save "$work/bench.dll" 0 4096 "$work/big.png" >/dev/null; } 2>&1 | tail -1)
echo "peak resident memory of a 4096-pixel PNG save: $((peak / 1024)) MiB"
