#!/usr/bin/env bash
# Builds everything (Release) and starts the program with the given switches.
set -euo pipefail
cd "$(dirname "$0")"
scripts/deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build/release -j"$(nproc)"
exec build/release/app/tslom "$@"
