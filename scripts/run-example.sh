#!/usr/bin/env bash
# Installs what is needed, builds the player and the assembler, assembles the example applet
# (examples/hello) and runs the player on it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh run
cmake -S . -B build/rel -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQV_TESTS=OFF -DQV_BENCH=OFF
cmake --build build/rel -j "$(nproc)" --target quarvelle-player qvasm
build/rel/tools/qvasm/qvasm -a examples/hello/hello.desc -o build/rel/hello.qva examples/hello/hello.qvs
exec build/rel/player/quarvelle-player build/rel/hello.qva
