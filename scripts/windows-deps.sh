#!/usr/bin/env bash
# windows-deps.sh: builds the Windows libraries the client links (static qtbase, PortAudio, libcurl with
# Schannel, ICU) from Debian's own source packages with mingw-w64, into one cached prefix per machine.
# Prints the prefix on its last line. A finished prefix is reused: a second run only checks and prints.
#
# Environment: MIRLA_WINDOWS_DEPS_ROOT (cache root, default $MIRLA_CACHE_ROOT/windows-deps),
# MIRLA_WINDOWS_DEPS_SCRATCH (build folder, default /var/tmp/mirla-windows-deps), MIRLA_WINDOWS_DEPS_JOBS.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
root="${MIRLA_WINDOWS_DEPS_ROOT:-${MIRLA_CACHE_ROOT:-/var/cache/mirla}/windows-deps}"
scratch="${MIRLA_WINDOWS_DEPS_SCRATCH:-/var/tmp/mirla-windows-deps}"
jobs="${MIRLA_WINDOWS_DEPS_JOBS:-$(nproc)}"
host=x86_64-w64-mingw32
toolchain="$here/cmake/mingw-w64.cmake"
say() { echo "windows-deps: $*" >&2; }
# shellcheck source=ccache.sh
. "$here/scripts/ccache.sh"
CC_LAUNCHER=()
[ -z "${CMAKE_C_COMPILER_LAUNCHER:-}" ] || CC_LAUNCHER=(ccache)

# Build options: part of the cache key, so that changing one builds a new prefix beside the old one.
QT_OPTIONS=(
  -DBUILD_SHARED_LIBS=OFF -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF
  -DFEATURE_sql=OFF -DFEATURE_dbus=OFF -DFEATURE_network=OFF -DFEATURE_printsupport=OFF -DFEATURE_testlib=OFF
  -DFEATURE_concurrent=OFF -DFEATURE_xml=OFF -DFEATURE_icu=OFF -DFEATURE_tabletevent=OFF
  -DFEATURE_system_zlib=OFF -DFEATURE_system_png=OFF -DFEATURE_system_jpeg=OFF -DFEATURE_system_freetype=OFF
  -DFEATURE_system_harfbuzz=OFF -DFEATURE_system_pcre2=OFF -DFEATURE_system_doubleconversion=OFF
  -DFEATURE_openssl=OFF -DFEATURE_vulkan=OFF
  # Only what the client uses. It loads no image file (its icons are painted), so no image format
  # plugin and no bundled libjpeg; it draws its text through DirectWrite (which needs Qt's direct2d
  # feature, so that stays), so no FreeType (which takes the offscreen plugin along).
  -DFEATURE_gif=OFF -DFEATURE_ico=OFF -DFEATURE_jpeg=OFF -DFEATURE_imageformat_ppm=OFF -DFEATURE_imageformat_xbm=OFF
  -DFEATURE_movie=OFF -DFEATURE_freetype=OFF
  -DFEATURE_pdf=OFF -DFEATURE_textodfwriter=OFF -DFEATURE_textmarkdownreader=OFF -DFEATURE_textmarkdownwriter=OFF
  -DFEATURE_mimetype=OFF -DFEATURE_xmlstream=OFF
  -DFEATURE_jalalicalendar=OFF -DFEATURE_islamiccivilcalendar=OFF
  # Its windows are dialogs, a menu, a list and a text field: none of the other widgets.
  -DFEATURE_graphicsview=OFF -DFEATURE_mdiarea=OFF -DFEATURE_calendarwidget=OFF -DFEATURE_datetimeedit=OFF
  -DFEATURE_colordialog=OFF -DFEATURE_filedialog=OFF -DFEATURE_fontdialog=OFF -DFEATURE_fontcombobox=OFF
  -DFEATURE_wizard=OFF -DFEATURE_undoview=OFF -DFEATURE_columnview=OFF -DFEATURE_datawidgetmapper=OFF
  -DFEATURE_keysequenceedit=OFF -DFEATURE_lcdnumber=OFF -DFEATURE_dial=OFF -DFEATURE_splashscreen=OFF
  -DFEATURE_commandlinkbutton=OFF -DFEATURE_tablewidget=OFF -DFEATURE_treewidget=OFF -DFEATURE_syntaxhighlighter=OFF
  -DFEATURE_errormessage=OFF -DFEATURE_progressdialog=OFF -DFEATURE_toolbox=OFF
  -DFEATURE_dockwidget=OFF
  # -O2 like the rest of Qt instead of -O3 for Core and Gui: a third less compiling for a program that
  # mostly waits.
  -DQT_USE_DEFAULT_CMAKE_OPTIMIZATION_FLAGS=ON
)
PA_OPTIONS=(-DPA_BUILD_SHARED=OFF -DPA_BUILD_STATIC=ON -DPA_USE_WMME=ON -DPA_USE_DS=ON -DPA_USE_WASAPI=ON
  -DPA_USE_WDMKS=OFF -DPA_USE_WDMKS_DEVICE_INFO=OFF -DPA_USE_ASIO=OFF -DPA_UNICODE_BUILD=ON)
CURL_OPTIONS=(--with-schannel --without-openssl --disable-shared --enable-static --without-zlib --without-brotli
  --without-zstd --without-libpsl --without-libidn2 --without-nghttp2 --without-librtmp --without-libssh2
  --without-libgsasl --disable-ldap --disable-ldaps --disable-manual --disable-docs)
# ICU's common library only: the client asks it for character properties and root-locale lower-casing,
# whose tables are compiled into that library; i18n and io are never linked. Its data library keeps only
# ICU's own core items, not the 31 MB of locales and converters that every linked program would carry.
ICU_OPTIONS=(--enable-static --disable-shared --disable-tools --disable-tests --disable-samples --disable-extras
  --disable-icuio)
ICU_DATA_ITEMS=(root.res res_index.res pool.res icuver.res icustd.res cnvalias.icu nfkc.nrm nfkc_cf.nrm uemoji.icu
  ulayout.icu likelySubtags.res)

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
  "${ICU_DATA_ITEMS[@]}" \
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
# Compiler cache keys relative to the build folder, so that a prefix of other options recompiles what is
# unchanged (another package's options, say) from the cache.
[ -z "${CMAKE_C_COMPILER_LAUNCHER:-}" ] || export CCACHE_BASEDIR="$work"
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
  # Started apart and then waited for: a function run as an if's condition would ignore set -e, and
  # a failed compile would go on to the install.
  ( "$fn" ) >"$work/$name.log" 2>&1 &
  if ! wait $!; then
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

# Without ccache: Qt builds with precompiled headers, and ccache served a precompiled header of other
# feature settings, which failed the compile. The finished prefix is the cache that counts.
build_qtbase() {
  local src; src="$(fetch qt6-base)"
  cmake -S "$src" -B "$work/qtbase-build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    -DCMAKE_C_COMPILER_LAUNCHER= -DCMAKE_CXX_COMPILER_LAUNCHER= \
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
    CC="${CC_LAUNCHER[*]} $host-gcc-posix" "${CURL_OPTIONS[@]}")
  make -C "$work/curl-build" -j"$jobs"
  make -C "$work/curl-build/lib" install
  make -C "$work/curl-build/include" install
}

build_icu() {
  local src; src="$(fetch icu)"
  # Cross-building ICU runs its data tools on the build machine. Debian's icu-devtools of the same
  # release are those tools; ICU looks for them through two files of a native build tree, written here,
  # so that no native ICU is compiled.
  local tools="$work/icu-host-tools" version t
  version="$(awk -F'[ "]+' '/^#define U_ICU_VERSION /{print $3}' "$src/source/common/unicode/uvernum.h")"
  [ "$(dpkg-query -W -f='${Version}' icu-devtools 2>/dev/null | cut -d- -f1)" = "$version" ] ||
    { echo "icu-devtools $version is needed (scripts/install-deps.sh installs it)"; return 1; }
  # The top-level make, which is not run, would make the output folders.
  mkdir -p "$tools/config" "$tools/bin" "$work/icu-build/lib" "$work/icu-build/bin" "$work/icu-data"
  for t in icupkg pkgdata genccode gencmn; do ln -sf "$(PATH="$PATH:/usr/sbin" command -v "$t")" "$tools/bin/$t"; done
  printf '%s\n' "CROSS_ICU_VERSION=$version" "TOOLEXEEXT=" "TOOLBINDIR=$tools/bin" "TOOLLIBDIR=/usr/lib" \
    "INVOKE=" "PKGDATA_INVOKE=" >"$tools/config/icucross.mk"
  echo 'CURR_FULL_DIR?=$(shell pwd)' >"$tools/config/icucross.inc"
  # The reduced data archive, in the place and under the name of the full one.
  local full; full="$(ls "$src"/source/data/in/icudt*l.dat)"
  printf '%s\n' "${ICU_DATA_ITEMS[@]}" >"$work/icu-data/items.lst"
  rm -rf "$work/icu-data/items"; mkdir -p "$work/icu-data/items"
  "$tools/bin/icupkg" -x "$work/icu-data/items.lst" -d "$work/icu-data/items" "$full"
  "$tools/bin/icupkg" -tl -a "$work/icu-data/items.lst" -s "$work/icu-data/items" new "$work/icu-data/$(basename "$full")"
  (cd "$work/icu-build" && "$src/source/configure" --host=$host --prefix="$prefix" \
    --with-cross-build="$tools" CC="${CC_LAUNCHER[*]} $host-gcc-posix" CXX="${CC_LAUNCHER[*]} $host-g++-posix" \
    "${ICU_OPTIONS[@]}")
  make -C "$work/icu-build/common" -j"$jobs"
  make -C "$work/icu-build/data" -j"$jobs" ICUDATA_SOURCE_ARCHIVE="$work/icu-data/$(basename "$full")"
  make -C "$work/icu-build/common" install
  make -C "$work/icu-build/data" install ICUDATA_SOURCE_ARCHIVE="$work/icu-data/$(basename "$full")"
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
