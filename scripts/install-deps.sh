#!/usr/bin/env bash
# install-deps.sh [run|all]: installs the Debian packages the project needs. "run" (what
# scripts/run-example.sh asks for) is what building and running the player and the assembler needs; "all"
# (the default, what scripts/test.sh asks for) adds what the tests, the benchmarks and fuzzing need.
# Idempotent: only what is missing is installed, and the package lists are refreshed first only when
# something must be installed.
set -euo pipefail

set_name=${1:-all}
case "$set_name" in
  run | all) ;;
  *)
    echo "usage: $0 [run|all]" >&2
    exit 2
    ;;
esac

run_packages=(
  # build
  build-essential cmake ninja-build pkg-config
  # libraries
  zlib1g-dev libjpeg-dev libpng-dev libgdk-pixbuf-2.0-dev
  # the desktop back end (GTK 3) and its screen modes (XRandR)
  libgtk-3-dev libxrandr-dev
  # fonts: fontconfig and FreeType, and the built-in fonts (Debian's Bitstream Vera, embedded in the build);
  # the static archives of expat and brotli, which the player links in with fontconfig's and FreeType's
  libfontconfig-dev libfreetype-dev libexpat1-dev libbrotli-dev fontconfig fonts-dejavu-core ttf-bitstream-vera
  # the desktop audio device (SDL2) and the platform video and sound decoders (FFmpeg)
  libsdl2-dev libswresample-dev libswscale-dev libavformat-dev libavcodec-dev libavutil-dev
  # the shape renderer's polygon rasteriser (OpenCV's C drawing functions)
  libopencv-imgproc-dev libopencv-core-dev
  # encrypted built-in connections (OpenSSL)
  libssl-dev
)

test_packages=(
  # tests and benchmarks
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  # fuzzing (libFuzzer comes with clang's runtime)
  clang libclang-rt-14-dev
  # peers of the benchmarks
  libpixman-1-dev liblua5.4-dev libluajit-5.1-dev libmagickwand-6.q16-dev lua5.4 luajit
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
  # the desktop tests: a virtual X server, window tools, a mock session bus
  xvfb xauth x11-utils xdotool dbus-daemon python3-dbusmock
  # the session bus GIO starts for a program on a desktop without one (the terminal interrupt test)
  dbus-x11
  # the program files are dragged from in the file-drop test
  python3-gi gir1.2-gtk-3.0
  # the window managers of the desktop tests that need one (frames, placement, size limits, stacking,
  # what a window offers), icewm with its own taskbar
  openbox fluxbox icewm
  # ... and the compositing ones, where what a program draws reaches the screen a frame later (mutter and
  # kwin also animate a window as they map it; kwin frames windows with its own decoration)
  metacity xfwm4 mutter kwin-x11 kwin-style-breeze
  # a compositor without a window manager, which dims the windows that are not active
  picom
  # the desktop run of the applet cases: windows read back through Composite, requesters answered by XTest
  libxcomposite-dev libxtst-dev
  # the font tests' oracles and glyph sources
  fonts-dejavu-extra libraqm0 xfonts-base python3-fonttools python3-freetype
  # sound oracles (WAVE, IFF 8SVX)
  sox
  # an independent tracker-module player: the oracle of the module tests and the peer of its benchmark
  openmpt123 libopenmpt-dev
  # the other program of the desktop clipboard tests
  xclip
  # the vector engine's coverage oracle
  python3-cairo
  # the cursor oracle of the desktop tests (XFixes); xrandr lists monitors
  libxfixes-dev x11-xserver-utils
  # the test certificates and peers of the network tests
  openssl python3-pyftpdlib
  # the peer of the download benchmark
  curl
  # the oracle of the hardware-address test (the default route and its link)
  iproute2
)

packages=("${run_packages[@]}")
if [ "$set_name" = all ]; then
  packages+=("${test_packages[@]}")
fi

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
