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
  # test media made the way other programs make it (GStreamer muxers, x264/x265 command lines, mkvmerge)
  gstreamer1.0-tools gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-plugins-bad
  gstreamer1.0-plugins-ugly x264 x265 mkvtoolnix
  # Qt's own dialogs, buttons and text-field menus in Russian (qtbase_ru.qm)
  qt6-translations-l10n
  # downloads over HTTPS and one reader for every archive (the dependencies window); openssl
  # makes the test certificates; 7zip is the fallback for archives libarchive cannot read
  libcurl4-openssl-dev libarchive-dev openssl 7zip
  # the desktop integration: icon PNGs from the SVG, validators and the MIME database the
  # install test uses, man page check, and dpkg-shlibdeps for the Debian package
  librsvg2-bin desktop-file-utils appstream shared-mime-info xdg-utils libfile-mimeinfo-perl
  man-db dpkg-dev
  # clang checks the thread-safety annotations; clang-tidy runs the checks of .clang-tidy.
  clang clang-tidy
  # the format check of scripts/test.sh
  clang-format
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
