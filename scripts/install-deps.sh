#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, and only those that are missing.
# The comments inside the list keep to words: no brackets or quotes, which tools that read the list
# take for its end.
# The build runs on Ninja, with ccache as its compiler cache when it is there.
set -euo pipefail

packages=(
  cmake g++ make pkg-config cpp ninja-build ccache
  qt6-base-dev libgl-dev qt6-translations-l10n
  libsndfile1-dev
  binutils-mingw-w64-i686 binutils-mingw-w64-x86-64
  libgtest-dev libgmock-dev libbenchmark-dev
  minimodem libspandsp-dev sox hyperfine time desktop-file-utils file
  # The codecs sox puts a call through in the line-condition tests and bench: GSM 06.10 and AMR-NB.
  libsox-fmt-base
  clang-14 libclang-rt-14-dev
  # The desktop test: a virtual display, a window manager, a driver for it and the clipboard tools.
  xvfb openbox xdotool x11-utils xclip
  # Live sound, and a sound server of the tests themselves.
  qt6-multimedia-dev pulseaudio pulseaudio-utils libpulse-dev
  # The accessibility test: the AT-SPI bus and registry, a D-Bus session through dbus-run-session and
  # the Python client that walks the tree of the windows; Orca, the screen reader, for the check of what
  # it speaks.
  at-spi2-core dbus-daemon python3-pyatspi orca
  # The pictures of every window with a large font, for scripts/screenshots.sh: the import of ImageMagick.
  imagemagick
  # The package checks: the package checker of Debian, its changelog reader, its reader of the
  # machine-readable copyright file, and man for the manual pages.
  lintian
  dpkg-dev
  python3-debian
  man-db
  # The style tools, and Python for the clang-tidy check that remembers what it found clean.
  clang-format-14 clang-tidy-14 python3
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  echo "install-deps: missing packages: ${missing[*]}; run as root or install them with apt-get" >&2
  exit 1
fi
echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}"
