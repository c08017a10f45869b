#!/usr/bin/env bash
# The main job on a fresh Debian 12 machine: installs the packages, builds the plug-in, installs
# "Kiv Parvel.vst3" into ~/.vst3, "Kiv Parvel.lv2" into ~/.lv2 and the standalone program
# kiv-parvel into ~/.local/bin, and processes a generated test signal through the installed VST3
# bundle with kivrender, writing out/parvel-noise.wav.
set -euo pipefail

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${KIV_BUILD_DIR:-$repo/build}"
cd "$repo"

bash tools/install-deps.sh

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build "$build" -j "${KIV_JOBS:-2}" --target kiv_product_46_VST3 kiv_product_46_LV2 kiv_product_46_Standalone kivrender
cmake --install "$build"

mkdir -p out
"$build/tools/kivrender" --bundle "$HOME/.vst3/Kiv Parvel.vst3" --signal noise --seconds 5 \
    --set width=1.5 --set frequency=200 -o out/parvel-noise.wav
