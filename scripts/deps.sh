#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the game need, when any is missing;
# also the virtual display, xdotool and ImageMagick of the whole-game walk (not with TOLVO_WALK=0).
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build ccache mold pkg-config
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev libomp-dev
  libsdl2-dev libepoxy-dev libgl1-mesa-dri libegl-mesa0
  libstb-dev zlib1g-dev libfreetype-dev libfontconfig-dev fonts-dejavu-core
  glslang-dev glslang-tools spirv-tools libspirv-cross-c-shared-dev
  libbullet-dev libbullet-extras-dev libfaudio-dev
  libvorbis-dev
  libavformat-dev libavcodec-dev libswscale-dev libswresample-dev libavutil-dev
  clang-format clang-tidy
  libxtst-dev libicu-dev
)
if [ "${TOLVO_WALK:-1}" != "0" ]; then
  PACKAGES+=(xvfb xdotool imagemagick)
fi

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
