#!/usr/bin/env bash
# The Windows x64 VST3: cross-built with Debian's MinGW-w64 and tested under wine.
#
#   bash .ci/windows.sh            (from anywhere; KIV_WINDOWS_BUILD_DIR overrides build-win)
#
# Installs the packages, prepares the static Windows codec libraries (cached in the build
# folder), builds the bundles, kivrender and the test host, then runs the module check, the wine
# test, the render comparison, and builds the installer (NSIS) and tests it under wine
# (tools/windows/test-installer.sh, log in build-win/installer-test.log). The render comparison: the renders of tools/windows/render-comparisons.txt through
# the Windows bundles under wine against the same renders through the Linux build in
# KIV_LINUX_BUILD_DIR (default build, the tree of the CI's Linux stage; configured and built
# there only when missing). Safe to run again: every step reuses what an earlier run left.
set -euo pipefail

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${KIV_WINDOWS_BUILD_DIR:-$repo/build-win}"
linux_build="$(realpath -m "${KIV_LINUX_BUILD_DIR:-$repo/build}")"
jobs="${KIV_JOBS:-2}"

step() { echo "== windows: $* (${SECONDS}s)"; }
trap 'echo "== windows: FAILED at line $LINENO after ${SECONDS}s" >&2' ERR

packages=(
    cmake ninja-build ccache pkg-config dpkg-dev patch
    juce-modules-source
    g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 libz-mingw-w64-dev
    wine wine64 xvfb xauth
    fonts-dejavu-core
    python3
    nsis
)

sudo_if_needed() { if [[ $(id -u) -eq 0 ]]; then "$@"; else sudo "$@"; fi; }

# apt-get source needs a deb-src entry; this mirrors the machine's own Debian entries.
add_source_entries() {
    local target=/etc/apt/sources.list.d/kiv-deb-src.sources
    if grep -Rqs -e '^Types:.*deb-src' -e '^deb-src ' /etc/apt/sources.list /etc/apt/sources.list.d/; then
        return 1
    fi
    if [[ -f /etc/apt/sources.list.d/debian.sources ]]; then
        sed 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources | sudo_if_needed tee "$target" >/dev/null
    else
        grep -hs '^deb ' /etc/apt/sources.list | sed 's/^deb /deb-src /' \
            | sudo_if_needed tee /etc/apt/sources.list.d/kiv-deb-src.list >/dev/null
    fi
    return 0
}

step "packages"
need_update=0
add_source_entries && need_update=1
for package in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || need_update=1
done
apt-cache showsrc flac 2>/dev/null | grep -q '^Package: flac' || need_update=1
if [[ $need_update -eq 1 ]]; then
    sudo_if_needed apt-get update -qq
    sudo_if_needed env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${packages[@]}" >/dev/null
fi

# ccache keys on paths below the checkout relative to it, so clones in other folders share hits.
export CCACHE_BASEDIR="$repo"

step "Windows codec libraries"
bash "$repo/tools/windows/build-codecs.sh" "$build/windows-deps"

# The products whose Windows renders are compared with the Linux ones.
render_ids="$(awk '/^[ \t]*[0-9]+[ \t]/ { print $1 }' "$repo/tools/windows/render-comparisons.txt" | sort -nu | paste -sd, -)"
linux_targets=(kivrender kivfaceplate kivcatalogue)
for id in ${render_ids//,/ }; do linux_targets+=("kiv_product_${id}_VST3"); done

step "Linux kivrender and bundles of products $render_ids in $linux_build"
# In CI the Linux stage has built most of them already. A product of the table that the Linux
# tree was not configured for joins its KIV_PRODUCTS; only its VST3 bundle is built here.
if [[ ! -f "$linux_build/CMakeCache.txt" ]]; then
    cmake -S "$repo" -B "$linux_build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKIV_PRODUCTS="$render_ids" >/dev/null
fi
missing_ids=()
for id in ${render_ids//,/ }; do
    ninja -C "$linux_build" -t query "kiv_product_${id}_VST3" >/dev/null 2>&1 || missing_ids+=("$id")
done
if [[ ${#missing_ids[@]} -gt 0 ]]; then
    linux_ids="$(sed -n 's/^KIV_PRODUCTS:STRING=//p' "$linux_build/CMakeCache.txt")"
    cmake -S "$repo" -B "$linux_build" -DKIV_PRODUCTS="${linux_ids:+$linux_ids,}$(IFS=,; echo "${missing_ids[*]}")" >/dev/null
fi
nice -n 10 cmake --build "$linux_build" -j "$jobs" --target "${linux_targets[@]}" \
    || { echo "the Linux tree $linux_build cannot build kivrender and the bundles of $render_ids" >&2; exit 1; }

step "configure $build"
cmake -S "$repo" -B "$build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$repo/cmake/toolchains/mingw-w64-x86_64.cmake" \
    -DCMAKE_BUILD_TYPE=Release \
    -DKIV_PRODUCTS="$render_ids" \
    -DKIV_LINUX_BUILD_DIR="$linux_build" \
    -DKIV_WINDOWS_DEPS="$build/windows-deps/prefix" >"$build/configure.log" 2>&1 \
    || { cat "$build/configure.log" >&2; exit 1; }

step "build the bundles, kivrender and the test host"
nice -n 10 cmake --build "$build" -j "$jobs" --target kiv_product_46_VST3 kiv_wine_host_test kiv_render_comparison

step "tests"
ctest --test-dir "$build" --output-on-failure --verbose

step "installer"
# The installer holds the bundles of this tree. Cross builds write no preset files, so each
# bundle's Resources are completed from the Linux bundle of the same product (same files on
# every platform), and the manual pages of the same products come from the Linux tree.
version="$(sed -n 's/^project(KivSuite VERSION \([0-9.]*\).*/\1/p' "$repo/CMakeLists.txt")"
stage_dir="$build/installer-stage"
rm -rf "$stage_dir"
mkdir -p "$stage_dir/bundles"
installer_ids=()
installer_bundles=()
for bundle in "$build"/kiv_product_*_artefacts/Release/VST3/*.vst3; do
    id="$(basename "$(dirname "$(dirname "$(dirname "$bundle")")")" | sed 's/^kiv_product_\([0-9]*\)_artefacts$/\1/')"
    cp -R "$bundle" "$stage_dir/bundles/"
    linux_bundle="$(ls -d "$linux_build/kiv_product_${id}_artefacts"/Release/VST3/*.vst3 2>/dev/null | head -1 || true)"
    if [[ -d "$linux_bundle/Contents/Resources" ]]; then
        cp -Rn "$linux_bundle/Contents/Resources/." "$stage_dir/bundles/$(basename "$bundle")/Contents/Resources/"
    fi
    installer_ids+=("$id")
    installer_bundles+=("$stage_dir/bundles/$(basename "$bundle")")
done
python3 "$repo/tools/manual/make_manual.py" --build "$linux_build" --out "$stage_dir/manual" \
    --ids "$(IFS=,; echo "${installer_ids[*]}")" >/dev/null
rm -f "$stage_dir/manual/manifest.json"
presets_args=()
[[ -d "$linux_build/vst3-presets" ]] && presets_args=(--presets "$linux_build/vst3-presets")
installer="$(python3 "$repo/tools/windows/make_installer.py" --bundles "${installer_bundles[@]}" \
    --manual "$stage_dir/manual" "${presets_args[@]}" --version "$version" -o "$build/Kiv-Suite-$version-x64.exe")"
echo "$installer: $(stat -c %s "$installer") bytes"

step "installer test under wine"
bash "$repo/tools/windows/test-installer.sh" "$installer" "$build/tools/kivrender.exe" \
    "$build/wineprefix-installer" "$build/installer-test.log"

step "done"
