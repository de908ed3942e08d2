#!/usr/bin/env bash
# Installs every Debian package the build, the application and the tests need.
set -euo pipefail

packages=(
  build-essential cmake pkg-config ninja-build git
  clang libclang-rt-14-dev clang-16 libclang-rt-16-dev
  libwebkit2gtk-4.1-dev libgtk-3-dev webkit2gtk-driver
  libfmt-dev libspdlog-dev nlohmann-json3-dev libasio-dev libexpected-dev
  libqrcodegencpp-dev
  libspng-dev libturbojpeg0-dev libjpeg-dev libgif-dev libwebp-dev libtiff-dev zlib1g-dev
  librsvg2-dev libcairo2-dev librsvg2-bin libxml2-dev
  libfreetype-dev libharfbuzz-dev libharfbuzz-bin libicu-dev
  libqpdf-dev qpdf
  libbrotli-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  zbar-tools libzbar-dev libzxing-dev qrencode python3-opencv
  poppler-utils mupdf-tools libpoppler-glib-dev
  cups cups-filters printer-driver-cups-pdf ghostscript
  xvfb xauth xdotool x11-utils imagemagick
  woff2 fonts-dejavu-core fonts-noto-color-emoji fonts-noto-cjk
  fonts-liberation2 fonts-noto-core unicode-data python3-pdfminer
  ffmpeg gstreamer1.0-libav gstreamer1.0-plugins-bad
  chromium
  nodejs npm
  mingw-w64-tools binutils-mingw-w64-x86-64
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

# Node and npm may come from elsewhere on the machine. A node new enough for the front end is
# kept; an older one (Debian 12's is 18) is kept too, and its npm then installs the pinned Node
# into the project's own folder (scripts/node.sh), so only npm is asked for.
source "$(dirname "$0")/node.sh"
if command -v node >/dev/null 2>&1; then
  filtered=()
  for p in "${missing[@]}"; do
    if [[ $p == nodejs ]]; then continue; fi
    if [[ $p == npm ]] && { pm_machine_node_new_enough || command -v npm >/dev/null 2>&1; }; then continue; fi
    filtered+=("$p")
  done
  missing=("${filtered[@]+"${filtered[@]}"}")
fi

if ((${#missing[@]})); then
  SUDO=""
  if [[ $(id -u) -ne 0 ]]; then SUDO="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
