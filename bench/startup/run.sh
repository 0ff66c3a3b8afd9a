#!/usr/bin/env bash
# Start-up benchmark under a virtual X display: bench/startup/run.sh [build folder] [rounds]
set -euo pipefail
BUILD=${1:-build}
cmake --build "$BUILD" --target bench_startup
exec xvfb-run -a -s "-screen 0 1920x1080x24" "$BUILD/bench/startup/bench_startup" "${2:-9}"
