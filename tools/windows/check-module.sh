#!/usr/bin/env bash
# Lists the exports and imports of a Windows VST3 bundle's module and checks them: a 64-bit DLL
# that exports the VST3 entry points and imports Windows system DLLs only (no MinGW runtime).
#
#   tools/windows/check-module.sh "<path>/Kiv Parvel.vst3"
set -euo pipefail

if [[ $# -ne 1 ]]; then
    echo "usage: $0 BUNDLE.vst3" >&2
    exit 2
fi

bundle="$1"
module="$bundle/Contents/x86_64-win/$(basename "$bundle")"
objdump="${OBJDUMP:-x86_64-w64-mingw32-objdump}"
# The DLLs that Windows itself provides, as wine implements them.
system_dlls="${KIV_SYSTEM_DLL_DIR:-/usr/lib/x86_64-linux-gnu/wine/x86_64-windows}"

failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }

[[ -f "$module" ]] || { echo "FAILED: no module at $module"; exit 1; }
[[ -d "$system_dlls" ]] || { echo "FAILED: no list of system DLLs at $system_dlls (install wine64)"; exit 1; }

dump="$("$objdump" -p "$module")"

grep -q 'file format pei-x86-64' <<<"$dump" || fail "not a 64-bit PE image"
sed -n '/^Characteristics/,/^$/p' <<<"$dump" | grep -qx $'\tDLL' || fail "the image is not marked as a DLL"

# The export table lists "[ordinal] name" lines after "[Ordinal/Name Pointer] Table".
exports="$(sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' <<<"$dump" | sed -n 's/^\s*\[\s*[0-9]*\]\s*//p' | sort)"
imports="$(sed -n 's/^\s*DLL Name: //p' <<<"$dump" | sort -fu)"

echo "Module: $module"
echo "Exports:"; sed 's/^/  /' <<<"$exports"
echo "Imports:"; sed 's/^/  /' <<<"$imports"

for symbol in GetPluginFactory InitDll ExitDll; do
    grep -qx "$symbol" <<<"$exports" || fail "does not export $symbol"
done

[[ -n "$imports" ]] || fail "no imports found"
while IFS= read -r dll; do
    [[ -z "$dll" ]] && continue
    lower="${dll,,}"
    if [[ "$lower" == lib*.dll || "$lower" == zlib*.dll ]]; then
        fail "imports the MinGW or library DLL $dll"
    elif [[ ! -f "$system_dlls/$lower" ]]; then
        fail "imports $dll, which is not a Windows system DLL"
    fi
done <<<"$imports"

if [[ $failures -eq 0 ]]; then
    echo "module checks passed"
else
    echo "$failures module checks failed"
    exit 1
fi
