#!/usr/bin/env bash
# Runs every test of the project on a Debian 12 machine, installing what it needs first:
#   0. the source format check (tools/format.sh --check) and clang-tidy over the core
#      (tools/tidy.sh);
#   1. the Linux build (the main bundle plus one product of each other family, each as VST3, LV2
#      and standalone program) with all tests of the core, the processor, the editor, kivrender,
#      the built bundles and programs, under Xvfb; the manual of those products, and the Debian
#      package (lintian, install, render, remove); the instruction-count gate
#      (bench/instruction-limits.txt, about a minute under callgrind), and the factory presets in
#      a headless Ardour 7 session (a few seconds);
#   2. a clang build with AddressSanitizer and UndefinedBehaviorSanitizer: the state, preset and
#      editor tests, and the fuzzers (the corpus replayed, then a bounded fuzzing run); and a
#      clang build with ThreadSanitizer for the tests that run the processor on several threads;
#   3. the Windows bundle, cross-built with MinGW-w64 and tested under wine, and its installer
#      (install, render, uninstall under wine).
# KIV_SKIP_WINDOWS=1 or KIV_SKIP_SANITIZERS=1 leave out a stage (for quick local runs).
set -euo pipefail

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$repo"
jobs="${KIV_JOBS:-2}"
ci_bundles="2,9,16,29,31,42,53,57,60"
fuzz_seconds="${KIV_FUZZ_SECONDS:-60}"

stage() { echo "== $* (${SECONDS}s)"; }
export CCACHE_BASEDIR="$repo"

stage "packages"
bash tools/install-deps.sh

stage "source format"
# A few seconds: every tracked C and C++ file against .clang-format.
bash tools/format.sh --check

stage "core lint"
# About 15 s on two cores: clang-tidy's bug-finding checks over catalogue/ and engines/.
bash tools/tidy.sh

stage "Linux build"
# The benchmarks are built: the wall-clock one only so that it keeps compiling, the instruction
# counter for the gate below.
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DKIV_PRODUCTS="$ci_bundles" -DKIV_BUILD_BENCHMARKS=ON >/dev/null
cmake --build build -j "$jobs"

stage "Linux tests"
# Display tests open real windows on a virtual X server (tall enough for the largest editor
# window, 1650 x 1621); everything else runs headless.
xvfb-run -a -s "-screen 0 1920x1700x24" ctest --test-dir build --output-on-failure -j 1 --timeout 600

stage "Ardour host test"
# The factory presets in a headless Ardour 7 session: listed in both formats, loaded (LV2).
bash tools/ardour-presets-test.sh build

stage "manual"
# One page per product of this tree, its plots rendered through the bundles just built; then
# the check that every page, image and plot is there and comes from this run's renders.
python3 tools/manual/make_manual.py --build build --out build/manual
python3 tools/manual/check_manual.py build/manual --ids "46,$ci_bundles"
python3 tools/manual/test_check_manual.py build/manual

stage "Debian package"
# Built from the tree, checked by lintian (no error and no warning may appear), installed,
# rendered through, and removed again.
deb="$(bash tools/packaging/make-deb.sh build build/manual build/packages)"
lintian --fail-on error,warning "$deb"
bash tools/packaging/test-deb.sh "$deb"
bash tools/packaging/test-install-folders.sh build

stage "instruction-count gate"
python3 bench/kivbench.py --build build --jobs "$jobs" gate

if [[ "${KIV_SKIP_SANITIZERS:-0}" != 1 ]]; then
    stage "sanitizer build"
    bash tools/sanitizer-tests.sh "$fuzz_seconds"
fi

if [[ "${KIV_SKIP_WINDOWS:-0}" != 1 ]]; then
    stage "Windows build and wine tests"
    bash .ci/windows.sh
fi

stage "all tests passed"
