#!/usr/bin/env bash
# Installs what is missing, builds the sanitizer test build and runs every test. The job counts
# follow the processors this command may use (taskset -c 0-7 gives eight) and the memory free
# when each step starts (tools/job-count.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
./tools/install-deps.sh
cmake --preset debug-asan
build_jobs=$(./tools/job-count.sh build)
echo "Building with $build_jobs jobs"
cmake --build --preset debug-asan -j "$build_jobs"
test_jobs=$(./tools/job-count.sh test)
echo "Testing with $test_jobs jobs"
ctest --preset debug-asan -j "$test_jobs" "$@"
