#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The pictures the tool makes, side by side in one run with what a Debian
# user has for them, and with an earlier build of the tool when given, on
# three generated 200-group libraries: "plain" (16, 24, 32 and 48 pixel
# bitmaps and a plain 256-pixel PNG in each group), "editor" (the same, its
# PNGs carrying the chunks icon editors write) and "bitmaps" (32-bit
# bitmaps only, 16 to 256 pixels):
#   all FILE DIR against wrestool -x then icotool -x of every group:
#       processor time per picture element written, wall time, bytes
#       written per picture element
#   thumbnail 256 against wrestool -x of the first group then icotool -x
#       of its 256 image, and against icoextract
#   --version against /bin/true, and a thumbnail split into start-up and
#       work (page faults and processor time from perf stat)
#   peak resident memory of all and thumbnail
# Usage: bench/pictures_vs_peers.sh [BUILD_DIR] [EARLIER_TOOL]
# (needs hyperfine, icoutils, icoextract, linux-perf)
. "$(dirname "$0")/common.sh"
earlier=${2:+$(realpath "$2")}
sets=(plain editor bitmaps)

cmake --build "$build" --target sowilak-extract make_bench_exe >/dev/null
for set in "${sets[@]}"; do "$build"/bin/make_bench_exe --set "$set" "$work/lib-$set.dll"; done
cp "$work/lib-plain.dll" "$work/lib.dll"

tools=("$tool")
[ -n "$earlier" ] && tools+=("$earlier")

# For each set: each build, then the peers.
all_commands=()
thumb_commands=()
for set in "${sets[@]}"; do
  for i in "${!tools[@]}"; do
    all_commands+=("${tools[$i]} all $work/lib-$set.dll $work/out-$i")
    thumb_commands+=("${tools[$i]} thumbnail $work/lib-$set.dll $work/thumb.png 256")
  done
  all_commands+=("$work/pipeline.sh $work/lib-$set.dll $work/theirs")
  thumb_commands+=("$work/thumb.sh $work/lib-$set.dll $work" "icoextract $work/lib-$set.dll $work/theirs.ico")
done
prepare="rm -rf $work/out-0 $work/out-1"
hyperfine --warmup 1 --runs 10 --prepare "$prepare" --export-json "$work/all.json" "${all_commands[@]}"
hyperfine -N --warmup 3 --runs 40 --export-json "$work/thumb.json" "${thumb_commands[@]}"

start_commands=()
for t in "${tools[@]}"; do start_commands+=("$t --version"); done
hyperfine -N --warmup 20 --runs 300 --export-json "$work/start.json" "${start_commands[@]}" /bin/true

# Written files: their bytes and picture elements (from each PNG's IHDR).
for set in "${sets[@]}"; do
  for i in "${!tools[@]}"; do
    "${tools[$i]}" all "$work/lib-$set.dll" "$work/files-$set-$i"
  done
  "$work/pipeline.sh" "$work/lib-$set.dll" "$work/files-$set-peers"
  rm -rf "$work/files-$set-peers/groups"
done

python3 - "$work" "${#tools[@]}" "${sets[@]}" <<'PY'
import json, os, struct, sys
work, tools, sets = sys.argv[1], int(sys.argv[2]), sys.argv[3:]
def load(name): return json.load(open(os.path.join(work, name)))["results"]
def cpu(r): return r["user"] + r["system"]
def files(folder):
    count = size = pixels = 0
    for name in os.listdir(folder):
        data = open(os.path.join(folder, name), "rb").read()
        count += 1
        size += len(data)
        width, height = struct.unpack(">II", data[16:24])
        pixels += width * height
    return count, size, pixels
a = load("all.json")
t = load("thumb.json")
labels = ["this build", "earlier build"][:tools]
for k, name in enumerate(sets):
    base = k * (tools + 1)
    stats = [files(os.path.join(work, f"files-{name}-{i}")) for i in range(tools)]
    peers = files(os.path.join(work, f"files-{name}-peers"))
    theirs = a[base + tools]
    for i in range(tools):
        count, size, pixels = stats[i]
        per_pixel = (cpu(a[base + i]) / pixels) / (cpu(theirs) / peers[2])
        print(f"{name}: all, {labels[i]}: {count} files, {size} bytes, {pixels} pixels; "
              f"{per_pixel:.2f} x the peers' processor time per pixel (goal at most 0.4), "
              f"{theirs['mean'] / a[base + i]['mean']:.1f} x their wall speed (goal 4), "
              f"{(size / pixels) / (peers[1] / peers[2]):.2f} x their bytes per pixel (goal at most 1)")
    print(f"{name}: all, wrestool + icotool: {peers[0]} files, {peers[1]} bytes, {peers[2]} pixels, "
          f"{cpu(theirs):.2f} s processor time")
    if tools == 2:
        print(f"{name}: all: this build takes {cpu(a[base]) / cpu(a[base + 1]):.2f} x the earlier build's processor "
              f"time, {a[base]['mean'] / a[base + 1]['mean']:.2f} x its wall time, "
              f"writes {stats[0][1] / stats[1][1]:.3f} x its bytes")
    tb = k * (tools + 2)
    for i in range(tools):
        print(f"{name}: thumbnail 256, {labels[i]}: {t[tb + tools]['mean'] / t[tb + i]['mean']:.1f} x the speed of "
              f"wrestool + icotool (goal 6), {t[tb + tools + 1]['mean'] / t[tb + i]['mean']:.1f} x icoextract (goal 30)")
s = load("start.json")
for i in range(tools):
    print(f"--version, {labels[i]}: {s[i]['mean'] / s[tools]['mean']:.2f} x the time of /bin/true (goal at most 1.5)")
PY

# A thumbnail's start-up against its work: the same counts for --version.
labels=("this build" "earlier build")
for i in "${!tools[@]}"; do
  for args in "--version" "thumbnail $work/lib.dll $work/thumb.png 256"; do
    perf stat -r 50 -x, -e task-clock,page-faults "${tools[$i]}" $args 2>&1 >/dev/null |
      awk -F, -v what="${labels[$i]} ${args%% *}" \
        '{v[$3]=$1} END {printf "%s: %.2f ms processor time, %d page faults\n", what, v["task-clock"], v["page-faults"]}'
  done
done
perf stat -r 50 -x, -e task-clock,page-faults /bin/true 2>&1 >/dev/null |
  awk -F, '{v[$3]=$1} END {printf "/bin/true: %.2f ms processor time, %d page faults\n", v["task-clock"], v["page-faults"]}'

peak() { { /usr/bin/time -f '%M' "$@" >/dev/null; } 2>&1 | tail -1; }
for i in "${!tools[@]}"; do
  rm -rf "$work/peak"
  echo "peak resident memory, ${labels[$i]}: all $(peak "${tools[$i]}" all "$work/lib.dll" "$work/peak") KiB," \
       "thumbnail $(peak "${tools[$i]}" thumbnail "$work/lib.dll" "$work/peak.png" 256) KiB"
done
