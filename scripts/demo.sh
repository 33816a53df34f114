#!/usr/bin/env bash
# Installs what is missing, builds Quorval and runs the demo.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DQUORVAL_TESTS=OFF -DQUORVAL_BENCH=OFF >/dev/null
# The tools the README has you run next come along.
cmake --build build --target quorval quorvalctl quorval-model -j"$(nproc)"
exec ./build/bin/quorval
