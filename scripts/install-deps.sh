#!/bin/sh
# Installs the Debian 12 packages that building, running and testing need.
set -eu
PACKAGES="build-essential cmake ninja-build pkg-config git
  libsdl2-dev libsndfile1-dev libsamplerate0-dev libliquid-dev libpng-dev libfftw3-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  console-data console-setup-linux zlib1g-dev
  pulseaudio libhamlib-dev libhamlib-utils libtomlplusplus-dev
  librsvg2-bin desktop-file-utils appstream dpkg-dev file xvfb xclip
  nodejs"
missing=""
for p in $PACKAGES; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
# Some nodejs builds carry npm in themselves; Debian's has it as a package of its own.
command -v npm >/dev/null 2>&1 || missing="$missing npm"
if [ -n "$missing" ]; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO=sudo
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update
  $SUDO apt-get install -y --no-install-recommends $missing
fi
# The logbook tests read kavel.adi with an independent ADIF parser from npm, pinned
# by tests/adif/package-lock.json.
adif="$(dirname "$0")/../tests/adif"
if [ ! -d "$adif/node_modules/adif-parser-ts" ]; then
  (cd "$adif" && npm ci --no-audit --no-fund)
fi
