#!/usr/bin/env bash
# sign.sh --certificate FILE.pfx --password-file FILE [--timestamp URL] FILE...: signs each FILE (mirla.exe,
# the MSI) in place with Authenticode (SHA-256) through osslsigncode. The certificate and its password
# come from files the publisher keeps outside the tree; the password never appears on a command line.
# With --timestamp the signature carries an RFC 3161 time stamp from that server, so it stays valid
# after the certificate expires.
set -euo pipefail
certificate=""; password_file=""; timestamp=""
while [ $# -gt 0 ]; do
  case "$1" in
    --certificate) certificate="$2"; shift 2 ;;
    --password-file) password_file="$2"; shift 2 ;;
    --timestamp) timestamp="$2"; shift 2 ;;
    --) shift; break ;;
    -*) echo "sign.sh: unknown option $1" >&2; exit 2 ;;
    *) break ;;
  esac
done
[ -n "$certificate" ] && [ -n "$password_file" ] && [ $# -gt 0 ] ||
  { echo "usage: sign.sh --certificate FILE.pfx --password-file FILE [--timestamp URL] FILE..." >&2; exit 2; }
[ -r "$certificate" ] || { echo "sign.sh: cannot read the certificate $certificate" >&2; exit 1; }
[ -r "$password_file" ] || { echo "sign.sh: cannot read the password file $password_file" >&2; exit 1; }
stamp=()
[ -z "$timestamp" ] || stamp=(-ts "$timestamp")
for file in "$@"; do
  signed="$file.signed"
  rm -f "$signed"
  if ! osslsigncode sign -pkcs12 "$certificate" -readpass "$password_file" -h sha256 \
      -n Mirla "${stamp[@]}" -in "$file" -out "$signed" >"$signed.log" 2>&1; then
    echo "sign.sh: signing $file failed: $(cat "$signed.log")" >&2
    rm -f "$signed" "$signed.log"
    exit 1
  fi
  rm -f "$signed.log"
  mv "$signed" "$file"
  echo "signed $file"
done
