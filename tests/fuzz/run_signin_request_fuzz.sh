#!/usr/bin/env bash
# Builds the request-parser fuzz target with clang's libFuzzer (ASan and UBSan on) and runs it for a
# bounded time from a small seed corpus. Usage: run_signin_request_fuzz.sh <source root> <work folder> [seconds]
set -euo pipefail
src="$1"
work="$2"
seconds="${3:-30}"
mkdir -p "$work/corpus"
clang++ -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined -I"$src/src" \
  "$src/tests/fuzz/signin_request_fuzz.cpp" "$src/src/account/signin_request.cpp" \
  "$src/src/account/percent_encoding.cpp" -o "$work/signin_request_fuzz"
printf 'GET /cb?code=abc&state=x HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n' >"$work/corpus/get"
printf 'GET /?code=x%%2By+z&code=b HTTP/1.0\n\n' >"$work/corpus/escapes"
printf 'POST /cb HTTP/1.1\r\nContent-Length: 3\r\n\r\nabc' >"$work/corpus/post"
# Leak checks stay on; the run stops at the first fault and leaves its input in the work folder.
ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}" \
  "$work/signin_request_fuzz" -max_total_time="$seconds" -max_len=4096 -timeout=10 \
  -artifact_prefix="$work/" "$work/corpus"
