#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# A whole folder at once against a shell loop over its files, side by side
# in one run, on a generated tree of 2000 files:
#   list -r             against a loop of wrestool -l, one process per file
#   list -r             against a loop of our own list, one process per file
#   all -r --unique     CPU time over wall time (both cores busy)
# Usage: bench/folders_vs_loops.sh [BUILD_DIR] [FILES]  (needs hyperfine, icoutils)
. "$(dirname "$0")/common.sh"
files=${2:-2000}

cmake --build "$build" --target sowilak-extract make_bench_tree >/dev/null
"$build"/bin/make_bench_tree "$work/tree" "$files"
echo "tree: $(find "$work/tree" -type f | wc -l) files, $(du -sm "$work/tree" | cut -f1) MiB"

cat >"$work/loop.sh" <<'LOOP'
#!/usr/bin/env bash
# Every file of the tree through one process each, as a script would.
find "$2" -type f | sort | while IFS= read -r f; do $1 "$f" || true; done >/dev/null 2>&1
LOOP
chmod +x "$work/loop.sh"

hyperfine --warmup 1 --runs 5 --export-json "$work/list.json" \
  "$tool list -r $work/tree" \
  "$work/loop.sh 'wrestool -l' $work/tree" \
  "$work/loop.sh '$tool list' $work/tree"

python3 - "$work/list.json" <<'PY'
import json, sys
r = json.load(open(sys.argv[1]))["results"]
print(f"list -r is {r[1]['mean'] / r[0]['mean']:.1f} x the speed of a loop of wrestool -l")
print(f"list -r is {r[2]['mean'] / r[0]['mean']:.1f} x the speed of a loop of our own list")
PY

for run in 1 2 3; do
  rm -rf "$work/out"
  /usr/bin/time -f '%e %U %S' -o "$work/time.txt" "$tool" all -r --unique "$work/tree" "$work/out" 2>/dev/null
  read -r wall user sys <"$work/time.txt"
  python3 -c "import sys; w,u,s=map(float,sys.argv[1:]); print(f'all -r --unique: {w:.2f} s wall, {u+s:.2f} s CPU, CPU/wall {(u+s)/w:.2f}')" \
    "$wall" "$user" "$sys"
done
echo "files written: $(find "$work/out" -type f | wc -l)"

# The memory held must not grow with the number of files: peak resident
# memory over a quarter of the tree and over all of it.
"$build"/bin/make_bench_tree "$work/quarter" $((files / 4))
for tree in quarter tree; do
  /usr/bin/time -f '%M' -o "$work/peak.txt" "$tool" list -r --unique "$work/$tree" >/dev/null 2>&1
  peak=$(tail -1 "$work/peak.txt")
  echo "peak resident memory of list -r --unique over $tree: $((peak / 1024)) MiB"
done
