#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Whole-process thumbnails of an executable's main icon at 256 pixels, side
# by side in one run, against what a Debian user has for it:
#   icoextract FILE OUT.ico
#   wrestool -x of the first icon group, then icotool -x of its 256 image
# then whether the cost grows with the file: a 1 GiB executable whose
# resources sit at its end against a 100 KiB one, time and peak memory.
# Usage: bench/thumbnail_vs_peers.sh [BUILD_DIR]   (needs hyperfine, icoutils,
# icoextract: apt-get install icoextract)
. "$(dirname "$0")/common.sh"

cmake --build "$build" --target sowilak-extract make_bench_exe >/dev/null
"$build"/bin/make_bench_exe "$work/app.exe"
"$build"/bin/make_bench_exe "$work/small.exe" $((100 * 1024))
"$build"/bin/make_bench_exe "$work/big.exe" $((1024 * 1024 * 1024))

hyperfine --warmup 3 --runs 30 -N --export-json "$work/peers.json" \
  "$tool thumbnail $work/app.exe $work/ours.png 256" \
  "icoextract $work/app.exe $work/theirs.ico" \
  "$work/thumb.sh $work/app.exe $work"

hyperfine --warmup 3 --runs 30 -N --export-json "$work/size.json" \
  "$tool thumbnail $work/small.exe $work/small.png 256" \
  "$tool thumbnail $work/big.exe $work/big.png 256"

python3 - "$work/peers.json" "$work/size.json" <<'PY'
import json, sys
p = json.load(open(sys.argv[1]))["results"]
s = json.load(open(sys.argv[2]))["results"]
cpu = lambda r: r["user"] + r["system"]
# Wall time, and processor time, which a machine busy with other work
# disturbs less.
for i, peer, goal in ((1, "icoextract", 10), (2, "wrestool + icotool", 3)):
    print(f"thumbnail 256: sowilak-extract is {p[i]['mean'] / p[0]['mean']:.1f} x the speed of {peer}"
          f" ({cpu(p[i]) / cpu(p[0]):.1f} x in processor time; goal {goal})")
print(f"1 GiB file takes {s[1]['mean'] / s[0]['mean']:.2f} x the time of a 100 KiB one"
      f" ({cpu(s[1]) / cpu(s[0]):.2f} x in processor time; goal at most 1.5)")
PY

peak() { { /usr/bin/time -f '%M' "$tool" thumbnail "$1" "$work/peak.png" 256 >/dev/null; } 2>&1 | tail -1; }
echo "peak resident memory, 100 KiB file: $(( $(peak "$work/small.exe") / 1024 )) MiB;" \
     "1 GiB file: $(( $(peak "$work/big.exe") / 1024 )) MiB (goal under 30)"
