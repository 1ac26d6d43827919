# SPDX-License-Identifier: MIT
# Sourced by the whole-process benchmarks: run from the source tree, with
# BUILD_DIR (default build) as the first argument, a scratch folder that is
# removed on exit, and the tool under test as an absolute path.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
tool=$(realpath -m "$build/bin/sowilak-extract")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The peers' way to every picture of a library, as one command:
# $work/pipeline.sh FILE DIR runs wrestool -x, then icotool -x on each group.
cat >"$work/pipeline.sh" <<'PIPE'
#!/usr/bin/env bash
set -e
out=$2
rm -rf "$out"; mkdir -p "$out/groups"
wrestool -x -t14 -o "$out/groups" "$1"
for ico in "$out/groups"/*.ico; do icotool -x -o "$out" "$ico"; done
PIPE
chmod +x "$work/pipeline.sh"

# The peers' way to a thumbnail: $work/thumb.sh FILE DIR [GROUP] runs
# wrestool -x of the first group (GROUP, by default a generated library's
# ID 100), then icotool -x of its 256-pixel image into DIR/thumb.png.
cat >"$work/thumb.sh" <<'PIPE'
#!/usr/bin/env bash
set -e
wrestool -x -t14 -n"${3:-100}" -o "$2/group.ico" "$1"
icotool -x -w 256 -o "$2/thumb.png" "$2/group.ico"
PIPE
chmod +x "$work/thumb.sh"
