#!/usr/bin/env bash
# windows-deps.sh: builds the Windows libraries the client links (static qtbase, PortAudio, libcurl with
# Schannel, ICU) from Debian's own source packages with mingw-w64, into one cached prefix per machine.
# Prints the prefix on its last line. A finished prefix is reused: a second run only checks and prints.
#
# Environment: MIRLA_WINDOWS_DEPS_ROOT (cache root, default /var/cache/mirla/windows-deps),
# MIRLA_WINDOWS_DEPS_SCRATCH (build folder, default /var/tmp/mirla-windows-deps), MIRLA_WINDOWS_DEPS_JOBS.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
root="${MIRLA_WINDOWS_DEPS_ROOT:-/var/cache/mirla/windows-deps}"
scratch="${MIRLA_WINDOWS_DEPS_SCRATCH:-/var/tmp/mirla-windows-deps}"
jobs="${MIRLA_WINDOWS_DEPS_JOBS:-$(nproc)}"
host=x86_64-w64-mingw32
toolchain="$here/cmake/mingw-w64.cmake"
say() { echo "windows-deps: $*" >&2; }

# Build options: part of the cache key, so that changing one builds a new prefix beside the old one.
QT_OPTIONS=(
  -DBUILD_SHARED_LIBS=OFF -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF
  -DFEATURE_sql=OFF -DFEATURE_dbus=OFF -DFEATURE_network=OFF -DFEATURE_printsupport=OFF -DFEATURE_testlib=OFF
  -DFEATURE_concurrent=OFF -DFEATURE_xml=OFF -DFEATURE_icu=OFF -DFEATURE_tabletevent=OFF
  -DFEATURE_system_zlib=OFF -DFEATURE_system_png=OFF -DFEATURE_system_jpeg=OFF -DFEATURE_system_freetype=OFF
  -DFEATURE_system_harfbuzz=OFF -DFEATURE_system_pcre2=OFF -DFEATURE_system_doubleconversion=OFF
  -DFEATURE_openssl=OFF -DFEATURE_vulkan=OFF
)
PA_OPTIONS=(-DPA_BUILD_SHARED=OFF -DPA_BUILD_STATIC=ON -DPA_USE_WMME=ON -DPA_USE_DS=ON -DPA_USE_WASAPI=ON
  -DPA_USE_WDMKS=OFF -DPA_USE_WDMKS_DEVICE_INFO=OFF -DPA_USE_ASIO=OFF -DPA_UNICODE_BUILD=ON)
CURL_OPTIONS=(--with-schannel --without-openssl --disable-shared --enable-static --without-zlib --without-brotli
  --without-zstd --without-libpsl --without-libidn2 --without-nghttp2 --without-librtmp --without-libssh2
  --without-libgsasl --disable-ldap --disable-ldaps --disable-manual --disable-docs)
ICU_OPTIONS=(--enable-static --disable-shared --disable-tools --disable-tests --disable-samples --disable-extras)

# A private apt folder with deb-src entries derived from the machine's own sources; only the type changes.
apt_dir="$root/apt"
APT=(-o "Dir::Etc::SourceList=/dev/null" -o "Dir::Etc::SourceParts=$apt_dir/sources.list.d"
  -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache=$apt_dir/cache" -o "APT::Sandbox::User=root")
prepare_apt() {
  mkdir -p "$apt_dir/sources.list.d" "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial"
  local out="$apt_dir/sources.list.d/mirla-src.sources" tmp
  tmp="$(mktemp)"
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    sed -E 's/^Types:.*/Types: deb-src/' "$f" >>"$tmp"; echo >>"$tmp"
  done
  # One-line entries, in sources.list (the form debootstrap writes) or in .list files beside it.
  local lines="$apt_dir/sources.list.d/mirla-src.list"
  : >"$lines"
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] || continue
    { grep -E '^[[:space:]]*deb[[:space:]]' "$f" || true; } | sed -E 's/^[[:space:]]*deb[[:space:]]+/deb-src /' >>"$lines"
  done
  mv "$tmp" "$out"
  [ -s "$out" ] || [ -s "$lines" ] || { say "no deb entries in /etc/apt/sources.list or /etc/apt/sources.list.d"; exit 1; }
  # The lists are refreshed once a day: later runs must not depend on the network.
  if [ -z "$(find "$apt_dir/lists" -maxdepth 1 -name '*Sources*' -mmin -1440 -print -quit)" ]; then
    say "refreshing the source package lists"
    apt-get "${APT[@]}" update -qq >&2
  fi
}
src_version() { apt-cache "${APT[@]}" showsrc "$1" | awk '/^Version:/ {print $2}' | sort -V | tail -n1; }

prepare_apt
declare -A VERSION
for p in qt6-base portaudio19 curl icu; do
  VERSION[$p]="$(src_version "$p")"
  [ -n "${VERSION[$p]}" ] || { say "no source package $p in the apt sources"; exit 1; }
done
options_hash="$(printf '%s\n' "${QT_OPTIONS[@]}" "${PA_OPTIONS[@]}" "${CURL_OPTIONS[@]}" "${ICU_OPTIONS[@]}" \
  "$(x86_64-w64-mingw32-g++-posix -dumpversion)" | sha256sum | cut -c1-10)"
key="qtbase-${VERSION[qt6-base]}_portaudio-${VERSION[portaudio19]}_curl-${VERSION[curl]}_icu-${VERSION[icu]}_$options_hash"
key="${key//[^A-Za-z0-9._-]/_}"
prefix="$root/$key"
if [ -f "$prefix/.complete" ]; then
  say "cached: $prefix"
  echo "$prefix"
  exit 0
fi

mkdir -p "$root" "$scratch"
exec 9>"$root/.lock-$key"
flock 9
[ -f "$prefix/.complete" ] && { echo "$prefix"; exit 0; }

# Everything is configured for the final prefix but installed under a staging root (DESTDIR), which
# becomes the prefix by one rename at the end: an interrupted run leaves a folder that never counts as
# done. Stamps let the next run resume after the last finished package.
destroot="$root/.building-$key"
stage="$destroot$prefix"
export DESTDIR="$destroot"
work="$scratch/$key"
mkdir -p "$stage/bin" "$stage/lib" "$stage/include" "$work"
timings="$work/timings.txt"

step() { # step NAME FUNCTION: runs once per stage, records wall and CPU time
  local name="$1" fn="$2"
  if [ -f "$work/$name.done" ]; then say "$name: already built"; return; fi
  say "$name: building (log $work/$name.log)"
  local t0 u0 u1 me=$BASHPID
  t0=$(date +%s)
  # CPU time of this step's own processes: the step runs in a subshell of its own, whose number is
  # taken here because inside $(...) $BASHPID names the substitution's shell.
  u0=$(awk '{print $14+$15+$16+$17}' /proc/$me/stat)
  if ! ( "$fn" ) >"$work/$name.log" 2>&1; then
    say "$name: failed; the last lines of $work/$name.log:"; tail -n 30 "$work/$name.log" >&2; exit 1
  fi
  u1=$(awk '{print $14+$15+$16+$17}' /proc/$me/stat)
  local wall=$(( $(date +%s) - t0 )) cpu=$(( (u1 - u0) / $(getconf CLK_TCK) ))
  echo "$name wall=${wall}s cpu=${cpu}s jobs=$jobs" | tee -a "$timings" >&2
  touch "$work/$name.done"
}

fetch() { # fetch PACKAGE: unpacked source tree with Debian's patches applied, its folder on stdout
  local dir="$work/src-$1"
  if [ ! -f "$dir/.fetched" ]; then
    rm -rf "$dir"; mkdir -p "$dir"
    (cd "$dir" && apt-get "${APT[@]}" source -qq "$1=${VERSION[$1]}" >&2)
    touch "$dir/.fetched"
  fi
  find "$dir" -mindepth 1 -maxdepth 1 -type d | head -n1
}

build_qtbase() {
  local src; src="$(fetch qt6-base)"
  cmake -S "$src" -B "$work/qtbase-build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    "${QT_OPTIONS[@]}"
  cmake --build "$work/qtbase-build" --parallel "$jobs"
  cmake --install "$work/qtbase-build"
}

build_portaudio() {
  local src; src="$(fetch portaudio19)"
  cmake -S "$src" -B "$work/portaudio-build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_C_FLAGS=-DCOBJMACROS \
    -DDXSDK_INCLUDE_DIR=/usr/$host/include -DDXSDK_ROOT_DIR=/usr/$host \
    -DDXSDK_DSOUND_LIBRARY=/usr/$host/lib/libdsound.a "${PA_OPTIONS[@]}"
  cmake --build "$work/portaudio-build" --parallel "$jobs"
  cmake --install "$work/portaudio-build"
  # 19.6 builds the DLL whatever the options say and installs no static archive: install it by name.
  cp "$work/portaudio-build/libportaudio_static.a" "$stage/lib/libportaudio.a"
  rm -f "$stage/lib/libportaudio.dll" "$stage/lib/libportaudio.dll.a"
}

build_curl() {
  local src; src="$(fetch curl)"
  # Debian's patches touch the autotools inputs; regenerate as Debian's own build does.
  (cd "$src" && autoreconf -fi)
  rm -rf "$work/curl-build"; mkdir -p "$work/curl-build"
  (cd "$work/curl-build" && "$src/configure" --host=$host --prefix="$prefix" \
    CC=$host-gcc-posix "${CURL_OPTIONS[@]}")
  make -C "$work/curl-build" -j"$jobs"
  make -C "$work/curl-build/lib" install
  make -C "$work/curl-build/include" install
}

build_icu() {
  local src; src="$(fetch icu)"
  # Cross-building ICU needs a native build of the same tree for its data tools.
  # The native tree is only a tool: an interrupted run continues it instead of starting over.
  mkdir -p "$work/icu-native" "$work/icu-build"
  [ -f "$work/icu-native/Makefile" ] || (cd "$work/icu-native" && "$src/source/configure" --disable-tests --disable-samples)
  make -C "$work/icu-native" -j"$jobs"
  (cd "$work/icu-build" && "$src/source/configure" --host=$host --prefix="$prefix" \
    --with-cross-build="$work/icu-native" CC=$host-gcc-posix CXX=$host-g++-posix "${ICU_OPTIONS[@]}")
  make -C "$work/icu-build" -j"$jobs"
  make -C "$work/icu-build" install
}

# The four builds are independent of each other; run side by side, the serial parts of one (configure
# scripts, ICU's data packaging) overlap the parallel compiling of another.
total0=$(date +%s)
pids=()
for s in portaudio curl icu qtbase; do
  ( step "$s" "build_$s" ) &
  pids+=($!)
done
failed=0
for pid in "${pids[@]}"; do wait "$pid" || failed=1; done
[ "$failed" = 0 ] || { say "a package failed; fix it and run again (finished packages are kept)"; exit 1; }
echo "all wall=$(( $(date +%s) - total0 ))s (this run)" >>"$timings"

printf '%s\n' "qt6-base ${VERSION[qt6-base]}" "portaudio19 ${VERSION[portaudio19]}" "curl ${VERSION[curl]}" \
  "icu ${VERSION[icu]}" >"$stage/VERSIONS"
cp "$timings" "$stage/TIMINGS"
touch "$stage/.complete"
rm -rf "$prefix"
mv "$stage" "$prefix"
rm -rf "$destroot" "$work"
say "done: $prefix"
echo "$prefix"
