#!/usr/bin/env bash
# Prints how many jobs to run at once: one per processor this process may use, and no more than
# the memory free now holds, so that a build beside other work is slowed rather than killed.
#   tools/job-count.sh build   compilers and linkers of the sanitizer or optimised build (1.5 GB each)
#   tools/job-count.sh test    test programs (1 GB each)
set -euo pipefail
case "${1:-build}" in
  build) per_job_kb=1500000 ;;
  test) per_job_kb=1000000 ;;
  *) echo "usage: $0 build|test" >&2; exit 2 ;;
esac
cpus=$(nproc 2>/dev/null || echo 4)
# Room for the build tool, the shell and the file cache the compilers read through.
reserve_kb=1000000
available_kb=$(awk '/^MemAvailable:/ { print $2 }' /proc/meminfo 2>/dev/null || true)
jobs=$cpus
if [ -n "$available_kb" ]; then
  by_memory=$(( (available_kb - reserve_kb) / per_job_kb ))
  [ "$by_memory" -lt "$jobs" ] && jobs=$by_memory
fi
[ "$jobs" -lt 1 ] && jobs=1
echo "$jobs"
