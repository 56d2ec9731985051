#!/usr/bin/env bash
# Installs every Debian package that the build, the tests and the tools need. Idempotent: only what is
# missing is installed, and the package lists are refreshed first only when something must be installed.
set -euo pipefail

packages=(
  # build
  build-essential cmake ninja-build pkg-config
  # tests and benchmarks
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  # fuzzing (libFuzzer comes with clang's runtime)
  clang libclang-rt-14-dev
  # libraries
  zlib1g-dev libjpeg-dev libpng-dev libgdk-pixbuf-2.0-dev
  # peers of the benchmarks
  libpixman-1-dev libswscale-dev liblua5.4-dev libluajit-5.1-dev libmagickwand-6.q16-dev lua5.4
  # oracles used by tests
  python3 libc-bin python3-numpy python3-pil python3-opencv
  # picture and anim oracles (GIF, ILBM, ANIM)
  giflib-tools netpbm ffmpeg
  # picture oracles (JPEG, PNG, BMP)
  imagemagick pngcheck libjpeg-turbo-progs
  # spy on the programs that child-program launches start
  strace
  # the peer of the serial end-to-end case (a pseudo-terminal that echoes)
  socat
  # the desktop back end (GTK 3) and its tests: a virtual X server, window tools, a mock session bus
  libgtk-3-dev xvfb xauth x11-utils xdotool dbus-daemon python3-dbusmock
  # the desktop font engine and its tests: fontconfig, FreeType and the DejaVu faces
  libfontconfig-dev libfreetype-dev fontconfig fonts-dejavu-core fonts-dejavu-extra libraqm0
  # sound oracles (WAVE, IFF 8SVX)
  sox
  # the built-in fonts (embedded in the build) and the font tests' oracles and glyph sources
  ttf-bitstream-vera xfonts-base python3-fonttools python3-freetype
  # an independent tracker-module player: the oracle of the module tests and the peer of its benchmark
  openmpt123 libopenmpt-dev
  # the other program of the desktop clipboard tests
  xclip
  # the desktop audio device and the mixer benchmark's peer
  libsdl2-dev libswresample-dev
  # the vector engine's coverage oracle
  python3-cairo
  # the desktop's screen modes (XRandR) and the cursor oracle of its tests (XFixes); xrandr lists monitors
  libxrandr-dev libxfixes-dev x11-xserver-utils
  # the platform video decoder (FFmpeg; libswscale-dev and libswresample-dev are listed above)
  libavformat-dev
  libavcodec-dev
  libavutil-dev
  # the shape renderer's polygon rasteriser (OpenCV's C drawing functions)
  libopencv-imgproc-dev libopencv-core-dev
  # encrypted built-in connections (OpenSSL), and the test certificates and peers of the network tests
  libssl-dev openssl python3-pyftpdlib
  # the oracle of the hardware-address test (the default route and its link)
  iproute2
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg -s "$p" >/dev/null 2>&1; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; else SUDO=; fi
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -q
  $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
