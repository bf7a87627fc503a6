#!/usr/bin/env bash
# Builds the library, its tests and benchmarks with the given preset (default:
# "default"; also "asan" and "tsan") and runs the whole test suite.
set -euo pipefail
preset=${1:-default}
cd "$(dirname "$0")/.."
. scripts/deps.sh
vek_install "${VEK_BUILD_PACKAGES[@]}" "${VEK_TEST_PACKAGES[@]}"
case "$preset" in
  asan|tsan) vek_install "${VEK_SANITIZER_PACKAGES[@]}" ;;
esac
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" -j"$(nproc)"
ctest --preset "$preset" -j"$(nproc)"
