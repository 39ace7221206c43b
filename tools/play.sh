#!/bin/bash
# Installs what is missing, builds the game and its asset pack
# (build/assets/, beside the program) and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh
cmake -S . -B build -G Ninja
cmake --build build --target skyvolt assets
exec ./build/skyvolt "$@"
