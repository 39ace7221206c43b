#!/bin/bash
# Installs every Debian package the build, the assets and the tests need.
# Cheap when everything is already there: apt runs only for missing packages.
set -euo pipefail

PACKAGES=(
  # build
  cmake ninja-build g++ pkg-config git lld
  # engine
  libsdl2-dev libgl-dev libgl1-mesa-dri libpng-dev libjpeg62-turbo-dev zlib1g-dev
  libogg-dev libvorbis-dev libboost-dev libcurl4-openssl-dev libsecret-1-dev
  # assets
  libfreetype-dev fonts-dejavu-core librsvg2-bin sox
  # tests
  libgtest-dev libgmock-dev libbenchmark-dev xvfb xauth x11-apps x11-utils netpbm openbox xdotool python3 libx11-dev
  # a secret store on a private session bus for the password tests
  dbus gnome-keyring
  # fuzz targets: clang with libFuzzer and its sanitizer run-times
  clang libclang-rt-14-dev
  # benchmark reference for the script interpreter (timing only)
  lua5.1 lua5.4 luajit
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  SUDO=""
  if [ "$(id -u)" != 0 ]; then SUDO=sudo; fi
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update
  $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi
