#!/usr/bin/env bash
# Installs the Debian packages the project needs, only those missing. Safe to run again.
set -euo pipefail

packages=(
  g++ cmake ninja-build pkg-config git
  libgtest-dev libgmock-dev libbenchmark-dev
  libsdl2-dev libsdl2-ttf-dev libjpeg-dev zlib1g-dev libfontconfig-dev
  libgl-dev libegl-dev libgl1-mesa-dri libegl-mesa0
  libimgui-dev libmeshoptimizer-dev libassimp-dev
  fonts-ipafont-gothic fonts-ipafont-mincho fonts-dejavu-extra
  clang libclang-rt-14-dev
  xvfb xauth imagemagick xdotool libxtst-dev
  g++-aarch64-linux-gnu qemu-user  # the math module's test, built for ARM64 and run there
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  sudo=""
  if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
  $sudo apt-get update -q
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
