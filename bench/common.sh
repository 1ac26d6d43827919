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
