#!/usr/bin/env bash
# Builds the Windows layer with mingw-w64 (engine/platform_win) and runs its tests under Wine on a
# virtual display, in a Wine prefix of its own under the build folder, made fresh for every run.
#   tools/win32-tests.sh [build folder]        (default: build/win32)
# Exits 77, which CTest reports as skipped, when the cross compiler, Wine or Xvfb is missing.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build/win32}"

for tool in x86_64-w64-mingw32-g++-posix x86_64-w64-mingw32-gcc-posix wine wineboot wineserver xvfb-run cmake ninja; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "Windows tests skipped: $tool is not installed"
    exit 77
  fi
done
if [ ! -f /usr/src/googletest/googletest/src/gtest-all.cc ]; then
  echo "Windows tests skipped: the googletest sources are not installed"
  exit 77
fi

cmake -S "$root/engine/platform_win" -B "$build" -G Ninja --toolchain "$root/cmake/mingw-w64.cmake" \
  -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build "$build" -j 3

export WINEPREFIX="$build/wineprefix"
export WINEDEBUG=-all
# No .NET or HTML engine installers: nothing here needs them and they would want the network.
export WINEDLLOVERRIDES="mscoree,mshtml="
rm -rf "$WINEPREFIX"
wineboot -i >/dev/null 2>&1
wineserver -w

set +e
xvfb-run -a -s "-screen 0 1600x1200x24" \
  ctest --test-dir "$build" --output-on-failure --timeout 300
rc=$?
set -e
# Only this prefix's server.
wineserver -k >/dev/null 2>&1 || true
exit $rc
