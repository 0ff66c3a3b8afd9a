#!/usr/bin/env bash
# Installs what is missing, builds and starts the editor. Arguments go to the editor.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" ruko ruko-cli
exec "${RUKO_BUILD_DIR:-$root/build}/src/gui/ruko" "$@"
