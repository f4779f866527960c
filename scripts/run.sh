#!/usr/bin/env bash
# Installs what is missing, builds the standalone program and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/install-deps.sh
# A release build folder configures itself again when a CMake file changes.
if [ ! -f build/build.ninja ] || ! grep -q "^CMAKE_BUILD_TYPE:STRING=Release$" build/CMakeCache.txt; then
    cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
fi
cmake --build build --target Tamberlo_Standalone
exec ./build/Tamberlo_artefacts/Release/Standalone/Tamberlo "$@"
