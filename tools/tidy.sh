#!/usr/bin/env bash
# Runs clang-tidy (the checks of .clang-tidy, every finding an error) over the JUCE-free core:
# every .cpp file of catalogue/ and engines/, and the headers of those folders they include.
# It reads the compile commands of a core-only tree, configured here if need be.
#   tools/tidy.sh [FILE...]      default: all of them
set -euo pipefail

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$repo"
build="${KIV_TIDY_BUILD_DIR:-$repo/build-tidy}"
jobs="${KIV_JOBS:-2}"
tidy="${CLANG_TIDY:-clang-tidy}"

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKIV_CORE_ONLY=ON -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >/dev/null

if [[ $# -gt 0 ]]; then
    files=("$@")
else
    mapfile -t files < <(git ls-files -- 'catalogue/*.cpp' 'engines/*.cpp')
fi

# clang-tidy counts the warnings it hid (in system headers) on stderr; only findings
# are worth printing.
set +e
printf '%s\0' "${files[@]}" | xargs -0 -r -n 1 -P "$jobs" "$tidy" -p "$build" --quiet 2>&1 \
    | grep -v -E '^[0-9]+ warnings? generated\.$'
status=${PIPESTATUS[1]}
set -e
if [[ $status -ne 0 ]]; then
    echo "tidy: findings above (fix them, or say in .clang-tidy why a check does not apply)" >&2
    exit 1
fi
