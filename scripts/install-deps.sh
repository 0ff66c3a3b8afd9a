#!/usr/bin/env bash
# Installs the Debian 12 packages ruko needs to build, run and test; skips what is installed.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools libgl-dev fonts-dejavu-core
  nlohmann-json3-dev libssl-dev
  libmpv2 libmpv-dev
  ffmpeg
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth locales-all
  # clang checks the thread-safety annotations; clang-tidy runs the checks of .clang-tidy.
  clang clang-tidy
)

missing=()
for pkg in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$pkg")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "Все пакеты уже установлены."
  exit 0
fi

SUDO=()
if [ "$(id -u)" -ne 0 ]; then SUDO=(sudo); fi
echo "Устанавливаю: ${missing[*]}"
"${SUDO[@]}" apt-get update -qq
"${SUDO[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
