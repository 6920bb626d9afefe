#!/usr/bin/env bash
# Installs what is missing, builds the workstation (optimised) and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
./tools/install-deps.sh
jobs=$(./tools/job-count.sh build)
cmake --preset release >/dev/null
cmake --build --preset release -j "$jobs" --target plix_host plix_plugin_host
exec ./build/release/host/plix_host "$@"
