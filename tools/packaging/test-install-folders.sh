#!/usr/bin/env bash
# `cmake --install` picks its folders when it runs: two users installing the same tree get the
# bundles and programs in their own homes, and the system layout puts them below the prefix.
#
#   bash tools/packaging/test-install-folders.sh BUILD
set -euo pipefail

build="$(realpath "$1")"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
fail() { echo "install folders: $*" >&2; exit 1; }

for user in first second; do
    mkdir -p "$scratch/$user"
    HOME="$scratch/$user" cmake --install "$build" >/dev/null
    [[ -f "$scratch/$user/.vst3/Kiv Parvel.vst3/Contents/x86_64-linux/Kiv Parvel.so" ]] \
        || fail "no VST3 bundle in the $user user's ~/.vst3"
    [[ -d "$scratch/$user/.lv2/Kiv Parvel.lv2" ]] || fail "no LV2 bundle in the $user user's ~/.lv2"
    [[ -x "$scratch/$user/.local/bin/kiv-parvel" && -x "$scratch/$user/.local/bin/kivrender" ]] \
        || fail "no programs in the $user user's ~/.local/bin"
    if [[ -d "$build/vst3-presets" ]]; then
        [[ -n $(ls "$scratch/$user/.vst3/presets/Kiv Audio/Kiv Parvel/"*.vstpreset 2>/dev/null) ]] \
            || fail "no VST3 presets in the $user user's ~/.vst3/presets"
    fi
done

KIV_INSTALL_LAYOUT=system DESTDIR="$scratch/system" cmake --install "$build" --prefix /usr >/dev/null
[[ -d "$scratch/system/usr/lib/vst3/Kiv Parvel.vst3" && -d "$scratch/system/usr/lib/lv2/Kiv Parvel.lv2" \
    && -x "$scratch/system/usr/bin/kiv-parvel" ]] || fail "the system layout is not below the prefix"
[[ $(ls -A "$scratch/system") == usr ]] || fail "the system layout wrote outside the prefix: $(ls -A "$scratch/system")"

if KIV_INSTALL_LAYOUT=elsewhere DESTDIR="$scratch/bad" cmake --install "$build" >/dev/null 2>&1; then
    fail "an unknown KIV_INSTALL_LAYOUT was accepted"
fi
echo "install folders: each user's home at install time, and the system layout below the prefix"
