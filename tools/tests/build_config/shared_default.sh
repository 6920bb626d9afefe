#!/bin/sh
# Configures a scratch build folder again and again, as someone turns the tests on and off, and
# checks that the libraries follow the tests (shared with them, static without) until the user
# names a kind, which then stays. A folder first configured without tests and then with them once
# kept its static libraries, and its test programs each carried a copy of the workstation.
set -eu
source_dir=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
step() {
  expected=$1
  shift
  cmake -S "$source_dir" -B "$work/b" -G Ninja -DPLIX_BUILD_BENCH=OFF "$@" >"$work/log" 2>&1 || {
    cat "$work/log"
    exit 1
  }
  got=$(sed -n 's/^PLIX_SHARED_LIBS:[A-Z]*=//p' "$work/b/CMakeCache.txt")
  if [ "$got" != "$expected" ]; then
    echo "after $*: PLIX_SHARED_LIBS is '$got', expected '$expected'"
    exit 1
  fi
}
step OFF -DPLIX_BUILD_TESTS=OFF
step ON -DPLIX_BUILD_TESTS=ON
step OFF -DPLIX_BUILD_TESTS=OFF
step ON -DPLIX_SHARED_LIBS=ON
step ON -DPLIX_BUILD_TESTS=ON
step ON -DPLIX_BUILD_TESTS=OFF
echo "the libraries' kind follows the tests until it is named"
