#!/usr/bin/env bash
# package_test.sh BUILD_FOLDER: builds the Debian package from BUILD_FOLDER and checks it as a user's machine
# would meet it: lintian and desktop-file-validate report no errors; in a fresh Debian 12 minbase chroot
# `apt-get install ./mirla_….deb` pulls every dependency by itself, the installed client starts on the
# offscreen platform and writes its start-up and version lines, the icons are PNGs of their stated sizes;
# after `apt-get purge` none of the package's files is left. Needs root (debootstrap, chroot); exit 77 skips.
set -Eeuo pipefail
# set -e ends the script at the first failing command: say which one, or the test fails without a word.
trap 'echo "package_test: FAILED: line $LINENO: $BASH_COMMAND (exit $?)"' ERR
build="$(cd "$1" && pwd)"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
if [ "$(id -u)" -ne 0 ]; then echo "package_test: SKIPPED, needs root for debootstrap and chroot"; exit 77; fi

cache="${MIRLA_CACHE_ROOT:-/var/cache/mirla}/package-test"
mkdir -p "$cache/apt-archives"
# Another run on this machine shares the cache: the minbase tarball and apt's archive folder take one
# writer at a time, so the two package tests take turns.
exec 8>"$cache/.lock"
flock 8
work="$(mktemp -d /tmp/mirla-package-test.XXXXXX)"
root="$work/root"
mounted=()
cleanup() {
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do umount -l "${mounted[$i]}" 2>/dev/null || true; done
  rm -rf --one-file-system "$work"
}
trap cleanup EXIT
fail() { echo "package_test: FAILED: $*"; exit 1; }

echo "--- package"
(cd "$build" && rm -f mirla_*.deb && cpack -G DEB >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log"; fail "cpack"; }
deb="$(ls "$build"/mirla_*_amd64.deb)"
echo "built $(basename "$deb")"

echo "--- lintian"
lintian --tag-display-limit 0 "$deb" 2>&1 | grep -v 'running with root privileges' | tee "$work/lintian.txt" || true
if grep -q '^E: ' "$work/lintian.txt"; then fail "lintian reports errors"; fi

echo "--- desktop-file-validate"
dpkg-deb -x "$deb" "$work/contents"
for entry in "$work/contents/usr/share/applications/mirla.desktop" "$work/contents/etc/xdg/autostart/mirla.desktop"; do
  desktop-file-validate "$entry" || fail "desktop-file-validate $entry"
done

echo "--- minbase chroot"
# The archive this machine installs bookworm from, read from its own apt sources (deb822 .sources files
# or one-line .list files, whichever it has), so no mirror is named here. Only an entry of the suite itself
# will do: the security and updates archives have no base system to bootstrap.
apt_etc="${MIRLA_PACKAGE_TEST_APT_ETC:-/etc/apt}"
sources=()
for f in "$apt_etc"/sources.list.d/*.sources; do [ -f "$f" ] && sources+=("$f"); done
lists=()
for f in "$apt_etc"/sources.list "$apt_etc"/sources.list.d/*.list; do [ -f "$f" ] && lists+=("$f"); done
mirror=""
if [ ${#sources[@]} -gt 0 ]; then
  mirror="$(awk '
    function stanza() { if (types ~ /(^| )deb( |$)/ && suites ~ /(^| )bookworm( |$)/ && enabled !~ /^no$/ && uri == "") uri = uris
                        types = suites = uris = enabled = "" }
    /^[ \t]*$/ { stanza(); next }
    tolower($1) == "types:" { $1 = ""; types = $0 " " }
    tolower($1) == "suites:" { $1 = ""; suites = $0 " " }
    tolower($1) == "uris:" { uris = $2 }
    tolower($1) == "enabled:" { enabled = tolower($2) }
    END { stanza(); print uri }' "${sources[@]}")"
fi
if [ -z "$mirror" ] && [ ${#lists[@]} -gt 0 ]; then
  # deb [options] URI SUITE COMPONENTS...; the options may hold spaces.
  mirror="$(awk '$1 == "deb" { i = 2; if ($i ~ /^\[/) { while (i < NF && $i !~ /\]$/) i++; i++ }
                              if ($(i + 1) == "bookworm") { print $i; exit } }' "${lists[@]}")"
fi
[ -n "$mirror" ] || fail "no bookworm archive in this machine's apt sources (${sources[*]} ${lists[*]})"
echo "archive: $mirror"
base="$cache/bookworm-minbase.tar"
if [ ! -s "$base" ]; then
  mkdir "$work/base"
  debootstrap --variant=minbase bookworm "$work/base" "$mirror" >"$work/debootstrap.log" 2>&1 ||
    { tail -n 20 "$work/debootstrap.log"; fail "debootstrap"; }
  tar -C "$work/base" -cf "$base.part" . && mv "$base.part" "$base"
  rm -rf --one-file-system "$work/base"
fi
mkdir "$root" && tar -C "$root" -xf "$base"
# The chroot installs from the same archives as this machine (the package's dependencies may need updates).
for f in "${sources[@]}" "${lists[@]}"; do
  case "$f" in
    */sources.list) cp "$f" "$root/etc/apt/sources.list" ;;
    *) cp "$f" "$root/etc/apt/sources.list.d/" ;;
  esac
done
for d in proc dev; do mount --bind "/$d" "$root/$d"; mounted+=("$root/$d"); done
mount --bind "$cache/apt-archives" "$root/var/cache/apt/archives"; mounted+=("$root/var/cache/apt/archives")
cp "$deb" "$root/tmp/"
# A throwaway root: dpkg's fsync after every file only slows the test down.
echo force-unsafe-io >"$root/etc/dpkg/dpkg.cfg.d/unsafe-io"
in_root() { chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 DEBIAN_FRONTEND=noninteractive "$@"; }
find "$root" -xdev -path "$root/proc" -prune -o -path "$root/dev" -prune -o -print | sed "s|^$root||" | sort >"$work/before.txt"

echo "--- apt-get install ./$(basename "$deb")"
in_root apt-get update -qq >"$work/apt.log" 2>&1 || { tail -n 20 "$work/apt.log"; fail "apt-get update in the chroot"; }
in_root apt-get install -y -qq "/tmp/$(basename "$deb")" >>"$work/apt.log" 2>&1 ||
  { tail -n 30 "$work/apt.log"; fail "apt-get install of the package in the chroot"; }
[ -x "$root/usr/bin/mirla" ] || fail "/usr/bin/mirla not installed"

echo "--- the installed client starts"
# A private network namespace: the client's single-instance port must not meet a client of this machine.
unshare --net sh -c "ip link set lo up && exec chroot '$root' env -i PATH=/usr/bin:/bin HOME=/root LANG=C.UTF-8 \
  QT_QPA_PLATFORM=offscreen timeout -s TERM 15 mirla" >"$work/client.log" 2>&1 || true
cat "$work/client.log" | head -n 20
# Each log line starts with its local time; what the lines say follows it.
sed -E 's/^[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} //' "$work/client.log" >"$work/client-lines.log"
grep -q '^mirla by Kestrelwick gestart' "$work/client-lines.log" || fail "no start-up line from the installed client"
version="$(dpkg-deb -f "$deb" Version)"
grep -qx "\[--\] versie $version" "$work/client-lines.log" || fail "no line \"[--] versie $version\""

echo "--- icons"
python3 - "$root" <<'PY' || fail "icon files"
import struct, sys, pathlib
root = pathlib.Path(sys.argv[1])
sizes = [16, 22, 24, 32, 48, 64, 128, 256]
for s in sizes:
    f = root / f"usr/share/icons/hicolor/{s}x{s}/apps/mirla.png"
    data = f.read_bytes()
    assert data[:8] == b"\x89PNG\r\n\x1a\n" and data[12:16] == b"IHDR", f"{f} is not a PNG"
    w, h = struct.unpack(">II", data[16:24])
    assert (w, h) == (s, s), f"{f} is {w}x{h}, not {s}x{s}"
    print(f"{s}x{s} ok")
PY

echo "--- apt-get purge"
in_root apt-get purge -y -qq mirla >>"$work/apt.log" 2>&1 || { tail -n 20 "$work/apt.log"; fail "apt-get purge"; }
left=()
while IFS= read -r path; do
  [ -e "$root$path" ] && [ ! -d "$root$path" ] && left+=("$path")
done < <(dpkg-deb -c "$deb" | awk '{ print substr($6, 2) }')
[ ${#left[@]} -eq 0 ] || fail "left after purge: ${left[*]}"
in_root dpkg-query -W mirla >/dev/null 2>&1 && fail "dpkg still knows the package"
echo "package_test: all checks passed"
