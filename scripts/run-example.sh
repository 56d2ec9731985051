#!/usr/bin/env bash
# Installs what is needed, builds the player and runs it on the bundled example applet.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build/rel -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQV_TESTS=OFF -DQV_BENCH=OFF
cmake --build build/rel -j "$(nproc)"
if [ -x build/rel/player/quarvelle-player ]; then
  exec build/rel/player/quarvelle-player examples/hello/hello.qva
fi
echo "The player executable does not exist yet (see README.md, 'Not yet'); the libraries were built."
