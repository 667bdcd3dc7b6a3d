#!/usr/bin/env bash
# Installs what the tests need, builds, and runs every test with CTest.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh --test
scripts/build.sh -DTOVANTA_BUILD_TESTS=ON -DTOVANTA_REQUIRE_TESTS=ON
cd build
ctest --output-on-failure -j"$(( $(nproc) < 8 ? $(nproc) : 8 ))" --timeout 600
