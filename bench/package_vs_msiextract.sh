#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Listing an installer package with 50 icons, whole process, side by side
# with msiextract opening the same package (the nearest thing a Debian user
# has). The rows are icons extracted from the benchmark executable.
# Usage: bench/package_vs_msiextract.sh [BUILD_DIR]   (needs hyperfine, wixl, msitools)
. "$(dirname "$0")/common.sh"

cmake --build "$build" --target sowilak-extract sowilak-package-reader make_bench_exe >/dev/null
"$build"/bin/make_bench_exe "$work/app.exe"
{
  echo '<?xml version="1.0" encoding="utf-8"?>'
  echo '<Wix xmlns="http://schemas.microsoft.com/wix/2006/wi">'
  echo ' <Product Id="*" Name="B" Language="1033" Version="1.0.0" Manufacturer="B" UpgradeCode="12345678-1234-1234-1234-123456789012">'
  echo '  <Package InstallerVersion="200" Compressed="yes"/>'
  for n in $(seq 0 49); do
    "$tool" extract "$work/app.exe" "$n" "$work/icon$n.ico"
    echo "  <Icon Id=\"icon$n.ico\" SourceFile=\"icon$n.ico\"/>"
  done
  echo '  <Directory Id="TARGETDIR" Name="SourceDir"/>'
  echo ' </Product>'
  echo '</Wix>'
} >"$work/b.wxs"
(cd "$work" && wixl -o b.msi b.wxs)
[ "$("$tool" list "$work/b.msi" | wc -l)" -eq 50 ] || { echo "the package does not list 50 icons" >&2; exit 1; }

mkdir "$work/out"
hyperfine --warmup 3 --runs 30 -N --export-json "$work/msi.json" \
  "$tool list $work/b.msi" \
  "msiextract -C $work/out $work/b.msi"
python3 - "$work/msi.json" <<'PY'
import json, sys
r = json.load(open(sys.argv[1]))["results"]
cpu = lambda x: x["user"] + x["system"]
print(f"list of a 50-icon package: {r[0]['mean'] / r[1]['mean']:.2f} x the time of msiextract"
      f" ({cpu(r[0]) / cpu(r[1]):.2f} x in processor time)")
PY
