#!/usr/bin/env bash
# Builds the codec libraries that the packaged JUCE expects from the system (libpng,
# libjpeg-turbo, FLAC), and FFTW in single precision for the cabinet's convolution, as static
# Windows libraries, from Debian's source packages and with the project's MinGW-w64 toolchain
# file. zlib comes from libz-mingw-w64-dev.
#
#   tools/windows/build-codecs.sh DEPS_DIR
#
# Installs into DEPS_DIR/prefix. Each library is built once per version of this script: a stamp
# in the prefix records both, and a later run skips it (delete DEPS_DIR to start again).
# FLAC's stack protector is off: MinGW would need libssp, a DLL, at run time.
set -euo pipefail

if [[ $# -ne 1 ]]; then
    echo "usage: $0 DEPS_DIR" >&2
    exit 2
fi

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
toolchain="$repo/cmake/toolchains/mingw-w64-x86_64.cmake"
deps="$(mkdir -p "$1" && cd "$1" && pwd)"
prefix="$deps/prefix"
zlib_static=/usr/x86_64-w64-mingw32/lib/libz.a
jobs="${KIV_JOBS:-2}"

[[ -f "$zlib_static" ]] || { echo "missing $zlib_static (apt-get install libz-mingw-w64-dev)" >&2; exit 1; }
mkdir -p "$deps/src" "$deps/build" "$prefix"

# Unpacks Debian's source package NAME into $deps/src/NAME and prints the source tree. When the
# newest version cannot be fetched (an archive that lists a source it does not serve), the
# older versions the package index lists are tried in turn.
fetch_source() {
    local name="$1" dir="$deps/src/$1"
    if [[ ! -f "$dir/.unpacked" ]]; then
        rm -rf "$dir" && mkdir -p "$dir"
        local fetched=""
        local versions
        versions="$(apt-cache showsrc "$name" | sed -n 's/^Version: //p' | sort -rV | uniq)"
        [[ -n "$versions" ]] || { echo "no source package $name: is a deb-src entry configured?" >&2; return 1; }
        for version in $versions; do
            if (cd "$dir" && apt-get source -qq "$name=$version" >&2); then
                fetched="$version"
                break
            fi
            echo "apt-get source $name=$version failed, trying an older version" >&2
            find "$dir" -mindepth 1 -delete
        done
        [[ -n "$fetched" ]] || { echo "cannot fetch the source of $name" >&2; return 1; }
        echo "$fetched" > "$dir/.unpacked"
    fi
    find "$dir" -mindepth 1 -maxdepth 1 -type d | head -n 1
}

# cmake_build NAME SOURCE_DIR TARGET CMAKE_ARGS...: configures and builds the library TARGET
# only (programs, tests and benchmarks would cost time); the caller installs it into $prefix.
cmake_build() {
    local name="$1" src="$2" target="$3"
    shift 3
    local build="$deps/build/$name"
    rm -rf "$build"
    cmake -S "$src" -B "$build" -G Ninja \
        -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
        -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_INSTALL_PREFIX="$prefix" \
        -DCMAKE_POLICY_DEFAULT_CMP0074=NEW \
        "$@" >"$deps/build/$name.configure.log" 2>&1 \
        || { cat "$deps/build/$name.configure.log" >&2; return 1; }
    nice -n 10 cmake --build "$build" -j "$jobs" --target "$target" >"$deps/build/$name.build.log" 2>&1 \
        || { tail -n 60 "$deps/build/$name.build.log" >&2; return 1; }
}

# A library is current when its stamp names this very script: changing a recipe rebuilds.
recipe="$(sha256sum "${BASH_SOURCE[0]}" | cut -d ' ' -f 1)"
stamp() { echo "$prefix/.kiv-$1"; }
is_current() { [[ -f "$(stamp "$1")" ]] && grep -qx "recipe $recipe" "$(stamp "$1")"; }
mark_current() { { echo "recipe $recipe"; cat "$deps/src/$2/.unpacked"; } >"$(stamp "$1")"; }

if ! is_current libpng; then
    src="$(fetch_source libpng1.6)"
    echo "building libpng from $(basename "$src")"
    cmake_build libpng "$src" png_static \
        -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF \
        -DZLIB_LIBRARY="$zlib_static" -DZLIB_INCLUDE_DIR=/usr/x86_64-w64-mingw32/include
    cmake --install "$deps/build/libpng" >/dev/null
    mark_current libpng libpng1.6
fi

if ! is_current libjpeg; then
    src="$(fetch_source libjpeg-turbo)"
    echo "building libjpeg-turbo from $(basename "$src")"
    cmake_build libjpeg "$src" jpeg-static \
        -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_TURBOJPEG=OFF -DWITH_SIMD=OFF \
        -DWITH_JPEG8=OFF -DWITH_CRT_DLL=OFF
    # Its install rules want the command-line programs too, so the library and headers are
    # copied. JUCE includes jpeglib.h with JPEG_INTERNALS defined, which needs jpegint.h.
    mkdir -p "$prefix/lib" "$prefix/include"
    cp "$deps/build/libjpeg/libjpeg.a" "$prefix/lib/"
    cp "$deps/build/libjpeg/jconfig.h" "$src/jpeglib.h" "$src/jmorecfg.h" "$src/jerror.h" "$src/jpegint.h" \
        "$prefix/include/"
    # JUCE declares jpeglib's types inside a namespace of its own and takes `boolean` from it;
    # the Windows jconfig.h skips that typedef once rpcndr.h (which has its own) is included.
    sed -i 's|^#ifndef __RPCNDR_H__.*|#if 1 /* boolean is always declared here, see build-codecs.sh */|' \
        "$prefix/include/jconfig.h"
    grep -q '^typedef unsigned char boolean;' "$prefix/include/jconfig.h" \
        || { echo "unexpected jconfig.h: no boolean typedef" >&2; exit 1; }
    mark_current libjpeg libjpeg-turbo
fi

if ! is_current flac; then
    src="$(fetch_source flac)"
    echo "building FLAC from $(basename "$src")"
    cmake_build flac "$src" FLAC \
        -DWITH_STACK_PROTECTOR=OFF -DWITH_FORTIFY_SOURCE=OFF \
        -DBUILD_SHARED_LIBS=OFF -DWITH_OGG=OFF -DBUILD_CXXLIBS=OFF -DBUILD_PROGRAMS=OFF \
        -DBUILD_EXAMPLES=OFF -DBUILD_TESTING=OFF -DBUILD_DOCS=OFF -DINSTALL_MANPAGES=OFF \
        -DINSTALL_PKGCONFIG_MODULES=OFF -DINSTALL_CMAKE_CONFIG_MODULE=OFF
    cmake --install "$deps/build/flac" >/dev/null
    mark_current flac flac
fi

if ! is_current fftw; then
    src="$(fetch_source fftw3)"
    echo "building FFTW (single precision) from $(basename "$src")"
    # SSE2 codelets only: FFTW's CMake build compiles every file with the flags of each SIMD
    # level it enables, so AVX would make the whole library need AVX. MinGW has none of the
    # aligned allocators FFTW knows, so it aligns its own (the "our malloc" of its configure).
    cmake_build fftw "$src" fftw3f \
        -DENABLE_FLOAT=ON -DENABLE_SSE2=ON -DBUILD_SHARED_LIBS=OFF -DBUILD_TESTS=OFF \
        -DENABLE_THREADS=OFF -DENABLE_OPENMP=OFF -DDISABLE_FORTRAN=ON -DCMAKE_C_FLAGS=-DWITH_OUR_MALLOC
    mkdir -p "$prefix/lib" "$prefix/include"
    cp "$deps/build/fftw/libfftw3f.a" "$prefix/lib/"
    cp "$src/api/fftw3.h" "$prefix/include/"
    mark_current fftw fftw3
fi

for lib in libpng16.a libjpeg.a libFLAC.a libfftw3f.a; do
    [[ -f "$prefix/lib/$lib" ]] || { echo "missing $prefix/lib/$lib after the build" >&2; exit 1; }
done
echo "Windows codec libraries ready in $prefix"
