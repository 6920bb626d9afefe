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
  jackd2 sox libsox-fmt-all ffmpeg sndfile-programs aubio-tools midicsv
  # a General MIDI synthesizer and its sound font, which render the chord-analysis test's piano
  fluidsynth fluid-soundfont-gm
  # LV2 hosting, and packaged LV2 plug-ins that the hosting tests load as peers
  lv2-dev liblilv-dev lilv-utils lv2-examples mda-lv2 swh-lv2 lsp-plugins-lv2 x42-plugins
  # workstation: windows, toolkit, renderers, fonts, secret store
  libsdl2-dev libimgui-dev libstb-dev libvulkan-dev libgl-dev libgl1-mesa-dri mesa-vulkan-drivers
  fonts-dejavu-core libsecret-1-dev librsvg2-dev zlib1g-dev
  # web services: the HTTP client, and the TLS peer its test starts
  libcurl4-openssl-dev openssl
  # the image synthesizer's picture decoders, and the makers of its test pictures
  libtiff-dev libwebp-dev imagemagick webp
  # workstation tests: a virtual display with a window manager, screenshots, a keyring on a private
  # bus, and a debugger that tells where a stalled flow stood
  xvfb openbox wmctrl x11-utils x11-apps xdotool gnome-keyring libsecret-tools dbus dbus-x11 gdb
  # the Windows layer: cross compiler, Win32 headers, the test framework's sources, and Wine
  g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev googletest wine64 wine
)
# npm fetches the icon font below; a machine that has node from elsewhere keeps its own npm.
command -v npm >/dev/null 2>&1 || packages+=(npm)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "All build and test dependencies are installed."
else
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  echo "jackd2 jackd/tweak_rt_limits boolean false" | $SUDO debconf-set-selections 2>/dev/null || true
  $SUDO apt-get update -q
  $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# The icon font (Phosphor 2.1, Regular) is not packaged: its npm package is fetched once and only
# the TrueType file is kept, in .cache/ (never committed). The build embeds it when present.
root="$(cd "$(dirname "$0")/.." && pwd)"
font="$root/.cache/phosphor/Phosphor.ttf"
if [ ! -s "$font" ]; then
  tmp=$(mktemp -d)
  if (cd "$tmp" && npm pack --silent @phosphor-icons/web@2.1 >/dev/null 2>&1) &&
     tar -xzf "$tmp"/phosphor-icons-web-*.tgz -C "$tmp" package/src/regular/Phosphor.ttf 2>/dev/null; then
    mkdir -p "$(dirname "$font")"
    mv "$tmp/package/src/regular/Phosphor.ttf" "$font"
    echo "Icon font stored in $font"
  else
    echo "Could not fetch the icon font with npm; the workstation builds without icons." >&2
  fi
  rm -rf "$tmp"
fi
