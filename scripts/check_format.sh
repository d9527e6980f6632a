#!/usr/bin/env bash
# Fails when a C or C++ file of the tree differs from the repository's .clang-format; prints the files.
# A format check, not a test: clang-format --dry-run --Werror over every tracked source.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
mapfile -t files < <(git ls-files '*.c' '*.cpp' '*.h' '*.hpp')
if ! out="$(clang-format --dry-run --Werror "${files[@]}" 2>&1)"; then
  grep -oE '^[^:]+:[0-9]+:[0-9]+: (error|warning)' <<<"$out" | cut -d: -f1 | sort -u | sed 's/^/format differs: /'
  echo "check_format: run clang-format -i on the files above (clang-format $(clang-format --version | grep -oE '[0-9]+\.[0-9.]+'))"
  exit 1
fi
echo "check_format: ${#files[@]} files match .clang-format"
