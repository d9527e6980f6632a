#!/usr/bin/env bash
# Installs every Debian 12 package that building Mirla and running its tests needs.
# Idempotent: when everything is present it prints nothing and touches nothing.
set -euo pipefail

PACKAGES=(
  # build (ccache: the compiler cache that build.sh, test-windows.sh and windows-deps.sh share)
  cmake ninja-build g++ pkg-config ccache
  qt6-base-dev portaudio19-dev libasound2-dev libcurl4-openssl-dev nlohmann-json3-dev
  libx11-dev libxi-dev libxtst-dev libxres-dev libatspi2.0-dev libsecret-1-dev libglib2.0-dev libicu-dev
  # the tree checks (layers, format) and the tests
  python3 clang-format
  libgtest-dev libgmock-dev googletest libbenchmark-dev libcpp-httplib-dev libxext-dev
  clang libclang-rt-14-dev
  xvfb xauth xdotool x11-utils openbox trayer xcompmgr imagemagick xterm vim-gtk3 x11-apps
  dbus dbus-x11 at-spi2-core gnome-keyring libsecret-tools openssl
  yad libatk-bridge2.0-0
  espeak-ng sox alsa-utils
  # the Linux package and its test (dpkg-dev also unpacks the Windows tier's source packages)
  dpkg-dev lintian desktop-file-utils debootstrap iproute2 python3
  # the service's recognisers
  libpocketsphinx-dev libsphinxbase-dev pocketsphinx-en-us pocketsphinx-testdata
  # the service: storage, accounts, its pages in a real browser
  libsqlite3-dev libpq-dev postgresql-15 libsodium-dev chromium chromium-driver python3-selenium
  # the service: its HTTP server (event-driven, with bounds per connection and per client address) and its HTTPS
  libmicrohttpd-dev libgnutls28-dev
  # the team's reverse proxy in front of several instances, and its test
  nginx-light
  # Windows tier (icu-devtools: ICU's data tools for its cross build)
  g++-mingw-w64-x86-64-posix mingw-w64-tools wine64 wine
  autoconf automake libtool qt6-base-dev-tools icu-devtools
  # the Windows installer, its signing and its checks
  wixl msitools osslsigncode zip unzip
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=()
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || { echo "install-deps: root or sudo is needed to install: ${missing[*]}" >&2; exit 1; }
  SUDO=(sudo)
fi

echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${SUDO[@]}" apt-get update -qq
"${SUDO[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
