#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# A 17-role Windows cursor theme (15 static cursors of 32 and 48 pixels,
# two animated ones of 8 steps) made into an X cursor theme, side by side
# in one run, against what people do by hand for the static roles:
#   icotool -l for each hotspot, icotool -x of each .cur, one xcursorgen
#   config per role, xcursorgen
# (the animated roles need hand-written configs; the tool converts them
# too). Usage: bench/xcursor_vs_xcursorgen.sh [BUILD_DIR]
# (needs hyperfine, icoutils, x11-apps for xcursorgen)
. "$(dirname "$0")/common.sh"

cmake --build "$build" --target sowilak-extract >/dev/null
mkdir -p "$work/theme"
python3 - "$work/theme" <<'PY'
import struct, sys, os
def dib(edge, colour):
    header = struct.pack('<IiiHHIIiiII', 40, edge, 2 * edge, 1, 32, 0, 0, 0, 0, 0, 0)
    rows = b''.join(struct.pack('<I', colour if (x + y) % 5 else 0) for y in range(edge) for x in range(edge))
    return header + rows + b'\0' * (((edge + 31) // 32) * 4 * edge)
def cur(colour, hot):
    images = [dib(32, colour), dib(48, colour)]
    out = struct.pack('<HHH', 0, 2, len(images))
    offset = 6 + 16 * len(images)
    for image, scale in zip(images, (1.0, 1.5)):
        edge = 32 if scale == 1.0 else 48
        out += struct.pack('<BBBBHHII', edge, edge, 0, 0, int(hot * scale), int(hot * scale), len(image), offset)
        offset += len(image)
    return out + b''.join(images)
def ani(colours):
    frames = [cur(c, 3) for c in colours]
    anih = struct.pack('<9I', 36, len(frames), len(frames), 0, 0, 32, 1, 6, 1)
    fram = b''.join(b'icon' + struct.pack('<I', len(f)) + f + (b'\0' if len(f) % 2 else b'') for f in frames)
    body = b'ACON' + b'anih' + struct.pack('<I', 36) + anih + b'LIST' + struct.pack('<I', 4 + len(fram)) + b'fram' + fram
    return b'RIFF' + struct.pack('<I', len(body)) + body
static = ['arrow', 'help', 'cross', 'text', 'pen', 'unavailable', 'vertical', 'horizontal', 'dgn1', 'dgn2',
          'move', 'alternate', 'link', 'pin', 'person']
for i, name in enumerate(static):
    open(os.path.join(sys.argv[1], name + '.cur'), 'wb').write(cur(0xFF000000 | (i * 0x111111), 2 + i % 5))
for name in ('working', 'busy'):
    open(os.path.join(sys.argv[1], name + '.ani'), 'wb').write(ani([0xFF000000 | (k * 0x202020) for k in range(8)]))
PY

cat >"$work/by-hand.sh" <<'PIPE'
#!/usr/bin/env bash
# What the usual guides do for each static cursor.
set -e
theme=$1 out=$2
rm -rf "$out" && mkdir -p "$out/cursors" "$out/png"
for cur in "$theme"/*.cur; do
  name=$(basename "$cur" .cur)
  icotool -x -o "$out/png" "$cur"
  : >"$out/png/$name.cfg"
  icotool -l "$cur" | while read -r _ index width height _ _ hx hy; do
    w=${width#--width=}; i=${index#--index=}; x=${hx#--hotspot-x=}; y=${hy#--hotspot-y=}
    echo "$w $x $y $out/png/${name}_${i}_${w}x${w}x32.png" >>"$out/png/$name.cfg"
  done
  xcursorgen "$out/png/$name.cfg" "$out/cursors/$name"
done
PIPE
chmod +x "$work/by-hand.sh"
"$work/by-hand.sh" "$work/theme" "$work/hand"
ls "$work/hand/cursors" | wc -l | xargs echo "by hand: cursors made:"

hyperfine --warmup 3 --runs 20 -N --export-json "$work/x.json" \
  "$tool xcursor $work/theme $work/ours --sizes 32,48 --name bench" \
  "$work/by-hand.sh $work/theme $work/hand"

python3 - "$work/x.json" <<'PY'
import json, sys
r = json.load(open(sys.argv[1]))["results"]
cpu = lambda x: x["user"] + x["system"]
print(f"17-role theme (15 static + 2 animated): sowilak-extract is {r[1]['mean'] / r[0]['mean']:.1f} x the speed "
      f"of icotool + xcursorgen on the 15 static roles alone ({cpu(r[1]) / cpu(r[0]):.1f} x in processor time; goal 5)")
PY
