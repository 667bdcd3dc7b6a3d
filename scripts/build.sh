#!/usr/bin/env bash
# Configures and builds Tovanta into build/ (Release with debug info). Extra arguments
# go to CMake's configure step.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
cmake --build build -j"$(nproc)"
