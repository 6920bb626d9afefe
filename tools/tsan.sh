#!/usr/bin/env bash
# Builds the concurrency suites under ThreadSanitizer and runs them: the render pool and the
# export's render workers, the channels between threads (commands, garbage, replies), the sandbox's
# shared block, the JACK client and the garbage-collection thread. Too slow for every test run;
# run it after a change to any of those. A report that is no data race of this program is listed,
# with its reason, in tools/tsan.supp.
#   tools/tsan.sh [extra ctest arguments...]
# PLIX_TSAN_JOBS sets the build's and the run's parallelism (default 6).
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=${PLIX_TSAN_JOBS:-6}
# Each test program's tests carry the program's name as their label.
suites=(
  plix_engine_pool_tests      # the real-time worker pool and its parker
  plix_engine_export_tests    # the export's render workers and its stretch threads
  plix_engine_rt_tests        # channels, rings, snapshots, replies, garbage hand-over
  plix_engine_sandbox_tests   # the sandbox's shared block and its child process
  plix_engine_backend_tests   # the JACK client on a private dummy server, the device output
  plix_host_lib_app_tests     # the garbage-collection thread
)

cmake --preset tsan
cmake --build --preset tsan -j "$jobs" --target "${suites[@]}"
labels=$(IFS='|'; echo "${suites[*]}")
ctest --preset tsan -j "$jobs" -L "^(${labels})\$" "$@"
