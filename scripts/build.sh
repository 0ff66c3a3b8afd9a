#!/usr/bin/env bash
# Configures and builds ruko into build/ (or $RUKO_BUILD_DIR).
# Usage: scripts/build.sh [TARGET...]   (no targets: everything, tests and benchmarks included)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${RUKO_BUILD_DIR:-$root/build}"
generator=()
if command -v ninja >/dev/null 2>&1; then generator=(-G Ninja); fi
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" "${generator[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
targets=()
for target in "$@"; do targets+=(--target "$target"); done
cmake --build "$build" --parallel "$(nproc 2>/dev/null || echo 2)" "${targets[@]}"
