#!/usr/bin/env bash
# Installs what is missing, builds and runs every test.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-deps.sh"
# Warnings in our own code fail the build here (and so in CI).
RUKO_CONFIGURE_OPTIONS="-DRUKO_WERROR=ON" "$root/scripts/build.sh"
cd "${RUKO_BUILD_DIR:-$root/build}"
# The tree keeps one format (.clang-format); a difference fails here before any test runs.
cmake --build . --target format-check
# Media tests start ffmpeg themselves; more than a few at once only makes them wait.
jobs=$(nproc 2>/dev/null || echo 2)
[ "$jobs" -gt 4 ] && jobs=4
ctest --output-on-failure --parallel "$jobs" --timeout 600
