#!/usr/bin/env bash
# Builds libvantrel.so and the example program, then runs the example.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/deps.sh
vek_install "${VEK_BUILD_PACKAGES[@]}"
cmake -S . -B build/example -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVEK_BUILD_TESTS=OFF -DVEK_BUILD_BENCH=OFF -DVEK_BUILD_EXAMPLES=ON >/dev/null
cmake --build build/example -j"$(nproc)" --target vantrel_example
exec build/example/examples/vantrel_example
