#!/usr/bin/env bash
# build-msi.sh --version VERSION --exe mirla.exe --icon mirla.ico --out FOLDER [--certificate FILE.pfx
#   --password-file FILE [--timestamp URL]]: makes FOLDER/mirla-VERSION-x64.msi (wixl from mirla.wxs, then
# wixl_gaps.sql) and FOLDER/mirla-VERSION-x64-portable.zip (mirla.exe, the licence and LEESMIJ.txt).
# With a certificate, mirla.exe is signed before it goes into either, and the MSI after it is built.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
version=""; exe=""; icon=""; out=""; signing=()
while [ $# -gt 0 ]; do
  case "$1" in
    --version) version="$2"; shift 2 ;;
    --exe) exe="$2"; shift 2 ;;
    --icon) icon="$2"; shift 2 ;;
    --out) out="$2"; shift 2 ;;
    --certificate | --password-file | --timestamp) signing+=("$1" "$2"); shift 2 ;;
    *) echo "build-msi.sh: unknown argument $1" >&2; exit 2 ;;
  esac
done
[ -n "$version" ] && [ -f "$exe" ] && [ -f "$icon" ] && [ -n "$out" ] ||
  { echo "usage: build-msi.sh --version V --exe mirla.exe --icon mirla.ico --out FOLDER [signing options]" >&2; exit 2; }

name="mirla-$version-x64"
stage="$out/$name.stage"
rm -rf "$stage"; mkdir -p "$stage"
cp "$exe" "$stage/mirla.exe"
cp "$icon" "$stage/mirla.ico"
[ ${#signing[@]} -eq 0 ] || bash "$here/sign.sh" "${signing[@]}" "$stage/mirla.exe" >/dev/null

msi="$(cd "$out" && pwd)/$name.msi"
rm -f "$msi"
# wixl looks source files up relative to the folder it runs in, and takes no absolute path for them.
(cd "$stage" && wixl -a x64 -D Version="$version" -D Exe=mirla.exe -D Icon=mirla.ico -o "$msi" "$here/mirla.wxs")
while IFS= read -r query; do
  case "$query" in '' | --*) continue ;; esac
  msibuild "$msi" -q "$query" || { echo "build-msi.sh: failed on: $query" >&2; rm -f "$msi"; exit 1; }
done <"$here/wixl_gaps.sql"
[ ${#signing[@]} -eq 0 ] || bash "$here/sign.sh" "${signing[@]}" "$msi" >/dev/null

# The portable zip: text files with CR LF, as Notepad on older Windows needs them.
mkdir -p "$stage/zip/Mirla"
cp "$stage/mirla.exe" "$stage/zip/Mirla/"
sed 's/$/\r/' "$here/../copyright" >"$stage/zip/Mirla/LICENTIE.txt"
sed 's/$/\r/' "$here/LEESMIJ.txt" >"$stage/zip/Mirla/LEESMIJ.txt"
rm -f "$out/$name-portable.zip"
(cd "$stage/zip" && zip -q -X -r "$(dirname "$msi")/$name-portable.zip" Mirla)
rm -rf "$stage"
echo "$msi"
echo "$(dirname "$msi")/$name-portable.zip"
