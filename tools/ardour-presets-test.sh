#!/usr/bin/env bash
# Host test of the factory presets in Ardour 7 (Debian's ardour package), headless: a Lua-scripted
# session on the dummy engine with every bundle of a build tree in both formats. For each it
# checks that Ardour offers exactly the product's factory presets; for the LV2 plug-ins it loads
# one and checks that every parameter moved to the preset's value.
#
# The VST3 presets are listed but not loaded here: Ardour 7.3's VST3 host waits, while it loads a
# preset, for a GUI event loop that its Lua session tool does not run. Loading them is covered by
# the bundle tests (FactoryPresetVst3), through JUCE's VST3 hosting.
#
# Usage: tools/ardour-presets-test.sh BUILD_FOLDER
set -euo pipefail

build="$(cd "${1:?usage: ardour-presets-test.sh BUILD_FOLDER}" && pwd)"
repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
command -v ardour7-lua >/dev/null || { echo "ardour7-lua is missing (Debian package ardour)" >&2; exit 1; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
home="$work/home"
mkdir -p "$home/.vst3/presets" "$home/.lv2"

# The bundles where Ardour looks for them, in a home of their own so no user setting interferes.
while IFS='=' read -r id path; do
    [[ -n "$id" ]] || continue
    ln -s "$path" "$home/.vst3/"
done < "$build/bundles.txt"
while IFS='=' read -r id path; do
    [[ -n "$id" ]] || continue
    ln -s "$path" "$home/.lv2/"
done < "$build/lv2-bundles.txt"
ln -s "$build/vst3-presets/Kiv Audio" "$home/.vst3/presets/Kiv Audio"

# Ardour's session tool reads VST3 plug-ins from its scanner's cache only.
for bundle in "$home"/.vst3/*.vst3; do
    HOME="$home" LD_LIBRARY_PATH=/usr/lib/ardour7 timeout 120 /usr/lib/ardour7/ardour-vst3-scanner -q -f "$bundle"
done

"$build/tools/kivcatalogue" > "$work/catalogue.json"
python3 "$repo/tools/ardour/check_presets.py" plugins "$build" "$work/catalogue.json" > "$work/plugins.lua"

HOME="$home" LV2_PATH="$home/.lv2" KIV_ARDOUR_PLUGINS="$work/plugins.lua" KIV_ARDOUR_SESSION="$work/session" \
    timeout 300 ardour7-lua "$repo/tools/ardour/presets.lua" > "$work/ardour.log" 2>&1 || {
    cat "$work/ardour.log" >&2
    echo "ardour7-lua failed" >&2
    exit 1
}

python3 "$repo/tools/ardour/check_presets.py" check "$build" "$work/catalogue.json" "$work/ardour.log"
