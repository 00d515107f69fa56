#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the benchmarks need; quiet when all are present.
set -euo pipefail

packages=(
  cmake g++ ninja-build pkg-config make
  qt6-base-dev
  libavformat-dev libavcodec-dev libswscale-dev libswresample-dev libavutil-dev
  libmpg123-dev libgtest-dev
  libsdl2-dev
  ffmpeg mpeg2dec mpg123 dvdauthor vcdimager
  xvfb xauth xdotool imagemagick desktop-file-utils appstream fonts-dejavu-core
  clang libclang-rt-14-dev
)

missing=()
for package in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$package")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

echo "Installing: ${missing[*]}"
sudo_cmd=()
if [[ $(id -u) -ne 0 ]]; then sudo_cmd=(sudo); fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -q
"${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
