#!/usr/bin/env bash
# Installs what is missing, builds Quorval and runs the demo.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DQUORVAL_TESTS=OFF -DQUORVAL_BENCH=ON >/dev/null
# The tools the README has you run next come along; the benchmarks are
# configured too, so 'cmake --build build --target bench_NAME' builds one.
cmake --build build --target quorval quorvalctl quorval-model -j"$(nproc)"
exec ./build/bin/quorval
