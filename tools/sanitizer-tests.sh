#!/usr/bin/env bash
# The sanitizer stage of the test command:
#   - one clang tree built with AddressSanitizer and UndefinedBehaviorSanitizer (and libFuzzer's
#     coverage instrumentation), in which the whole plug-in test suite runs with leak detection,
#     under Xvfb (the editor opened and closed while audio runs, state and preset restores, the
#     bundle through the VST3 host), and the fuzz harnesses replay their seed corpus and then
#     fuzz for a bounded time each;
#   - one clang tree built with ThreadSanitizer, in which the tests that drive the processor from
#     several threads at once run (only their program is built there).
#
#   tools/sanitizer-tests.sh [seconds of fuzzing per harness, default 60]
set -euo pipefail

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${KIV_SANITIZER_BUILD_DIR:-$repo/build-asan}"
tsan_build="${KIV_TSAN_BUILD_DIR:-$repo/build-tsan}"
seconds="${1:-60}"
jobs="${KIV_JOBS:-2}"
cd "$repo"
export CCACHE_BASEDIR="$repo"

# Light optimisation with line tables: quick to build, readable reports.
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE= -DCMAKE_C_FLAGS="-O1 -g1" -DCMAKE_CXX_FLAGS="-O1 -g1" \
    -DKIV_SANITIZE=address -DKIV_FUZZ=ON >/dev/null
cmake --build "$build" -j "$jobs" --target kiv_plugin_tests kiv_fuzz_state kiv_fuzz_preset kiv_fuzz_impulseresponse kiv_fuzz_engine

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export LSAN_OPTIONS="suppressions=$repo/tests/support/lsan.supp:print_suppressions=0"
xvfb-run -a -s "-screen 0 1920x1700x24" "$build/tests/kiv_plugin_tests" --gtest_brief=1

bash fuzz/run.sh "$build" "$seconds"

CC=clang CXX=clang++ cmake -S . -B "$tsan_build" -G Ninja -DCMAKE_BUILD_TYPE= -DCMAKE_C_FLAGS="-O1 -g1" -DCMAKE_CXX_FLAGS="-O1 -g1" \
    -DKIV_SANITIZE=thread >/dev/null
cmake --build "$tsan_build" -j "$jobs" --target kiv_thread_tests
TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1" KIV_HEADLESS=1 "$tsan_build/tests/kiv_thread_tests" --gtest_brief=1
