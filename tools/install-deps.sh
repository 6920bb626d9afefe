#!/usr/bin/env bash
# Brings every Debian package that building and testing Plix needs. Quick when all are present:
# the package lists are refreshed only when something is missing.
set -euo pipefail

packages=(
  # toolchain
  build-essential cmake ninja-build ccache mold pkg-config git clang libclang-rt-14-dev
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev nlohmann-json3-dev rapidjson-dev
  # shared model
  libspdlog-dev libfmt-dev
  # engine
  libconcurrentqueue-dev libreaderwriterqueue-dev libfftw3-dev libebur128-dev
  libsndfile1-dev libsoxr-dev librubberband-dev libavformat-dev libavcodec-dev libswresample-dev libavutil-dev
  librtaudio-dev librtmidi-dev libasound2-dev libjack-jackd2-dev libdbus-1-dev libmimalloc-dev
  # test peers: a JACK server with the dummy driver, fixture makers and outside measuring tools
  jackd2 sox libsox-fmt-all ffmpeg sndfile-programs aubio-tools
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "All build and test dependencies are installed."
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
echo "jackd2 jackd/tweak_rt_limits boolean false" | $SUDO debconf-set-selections 2>/dev/null || true
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
