#!/usr/bin/env bash
# Formats our own C and C++ sources (every tracked .cpp, .h and .c file) in the house style of
# .clang-format, in place.
#   tools/format.sh [FILE...]          format these files (default: all of them)
#   tools/format.sh --check [FILE...]  change nothing; list each file that differs, fail if any
# Other clang-format versions lay some constructs out differently, so the check wants Debian's
# clang-format 14 (tools/install-deps.sh installs it); CLANG_FORMAT names another binary.
set -euo pipefail

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$repo"
formatter="${CLANG_FORMAT:-clang-format}"

check=0
if [[ "${1:-}" == "--check" ]]; then
    check=1
    shift
fi

if ! version="$("$formatter" --version 2>/dev/null)"; then
    echo "format: $formatter not found (bash tools/install-deps.sh installs it)" >&2
    exit 2
fi
if [[ "$version" != *"version 14."* ]]; then
    echo "format: $formatter is not clang-format 14 ($version)" >&2
    exit 2
fi

if [[ $# -gt 0 ]]; then
    files=("$@")
else
    mapfile -t files < <(git ls-files -- '*.cpp' '*.h' '*.c')
fi

if [[ $check -eq 0 ]]; then
    printf '%s\0' "${files[@]}" | xargs -0 -r "$formatter" -i --style=file
    exit 0
fi

differing=0
for file in "${files[@]}"; do
    if ! "$formatter" --style=file "$file" | cmp -s - "$file"; then
        echo "$file"
        differing=$((differing + 1))
    fi
done
if [[ $differing -gt 0 ]]; then
    echo "format: $differing file(s) differ from .clang-format; run bash tools/format.sh" >&2
    exit 1
fi
