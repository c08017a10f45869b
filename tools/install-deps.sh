#!/usr/bin/env bash
# Installs everything the Linux build and its tests need from Debian's packages. Idempotent: a
# machine that already has every package skips apt entirely. With --peers it adds the other
# makers' LV2 plug-ins that bench/peers.py measures ours against (never needed by CI).
set -euo pipefail

packages=(
    build-essential cmake ninja-build pkg-config ccache git python3
    libgtest-dev libgmock-dev libbenchmark-dev
    juce-modules-source
    libfftw3-dev libflac-dev libvorbis-dev libogg-dev libpng-dev libjpeg-dev zlib1g-dev
    libfreetype-dev libfontconfig1-dev libx11-dev libxrandr-dev libxinerama-dev libxcursor-dev
    libxext-dev libasound2-dev libgl-dev libcurl4-openssl-dev
    lv2-dev sordi liblilv-dev lilv-utils libjack-jackd2-dev patch
    jackd2
    fonts-dejavu-core xvfb xauth x11-utils
    clang libclang-rt-14-dev clang-format clang-tidy
    valgrind
    lintian man-db
    ardour
)

if [[ ${1:-} == --peers ]]; then
    packages+=(lsp-plugins-lv2 x42-plugins calf-plugins zam-plugins mda-lv2 swh-lv2 fomp guitarix-lv2
               dragonfly-reverb-lv2 setbfree avldrums.lv2)
fi

run_as_root() { if [[ $(id -u) -eq 0 ]]; then "$@"; else sudo "$@"; fi; }

missing=()
for package in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
done

if [[ ${#missing[@]} -gt 0 ]]; then
    echo "== installing: ${missing[*]}"
    run_as_root apt-get update -qq
    run_as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
