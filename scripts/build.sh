#!/usr/bin/env bash
# Configures and builds ruko into build/ (or $RUKO_BUILD_DIR).
# Usage: scripts/build.sh [TARGET...]   (no targets: everything, tests and benchmarks included)
# RUKO_CONFIGURE_OPTIONS (e.g. "-DRUKO_WERROR=ON") are passed to cmake, which then configures
# again even when build/ exists.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${RUKO_BUILD_DIR:-$root/build}"
generator=()
if command -v ninja >/dev/null 2>&1; then generator=(-G Ninja); fi
read -r -a options <<< "${RUKO_CONFIGURE_OPTIONS:-}"
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" "${generator[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${options[@]}"
elif [ ${#options[@]} -gt 0 ]; then
  cmake -S "$root" -B "$build" "${options[@]}"
fi
targets=()
for target in "$@"; do targets+=(--target "$target"); done
cmake --build "$build" --parallel "$(nproc 2>/dev/null || echo 2)" "${targets[@]}"
