#!/usr/bin/env bash
# The step that applies our patches to a copy of the JUCE modules (cmake/ApplyJucePatches.cmake),
# on a small module folder with CRLF line ends like JUCE's: a patch that fits changes the copy
# and leaves the original alone; a patch whose context has changed, or one applied twice, stops
# the step with an error that names it.
#
#   bash juce-patches-test.sh CMAKE REPOSITORY
set -euo pipefail
cmake_command="$1"
script="$2/cmake/ApplyJucePatches.cmake"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/modules/juce_demo"
printf 'one\r\ntwo\r\nthree\r\n' >"$work/modules/juce_demo/juce_Demo.h"

printf 'Why: a test.\n\n--- a/juce_demo/juce_Demo.h\n+++ b/juce_demo/juce_Demo.h\n@@ -1,3 +1,3 @@\n one\r\n-two\r\n+TWO\r\n three\r\n' >"$work/fits.patch"
printf -- '--- a/juce_demo/juce_Demo.h\n+++ b/juce_demo/juce_Demo.h\n@@ -1,3 +1,3 @@\n one\r\n-zwei\r\n+ZWEI\r\n three\r\n' >"$work/stale.patch"

failures=0
check() { if eval "$2"; then echo "ok   $1"; else echo "FAIL $1"; failures=$((failures + 1)); fi; }
apply() { "$cmake_command" -DKIV_SOURCE="$work/modules" -DKIV_DESTINATION="$work/copy" -DKIV_PATCHES="$1" -P "$script" >"$work/output" 2>&1; }

apply "$work/fits.patch" && status=0 || status=$?
check "a fitting patch applies" '[[ $status -eq 0 ]]'
check "the copy is patched, CRLF kept" '[[ "$(cat "$work/copy/juce_demo/juce_Demo.h")" == $'"'"'one\r\nTWO\r\nthree\r'"'"' ]]'
check "the original is untouched" 'grep -q "^two" "$work/modules/juce_demo/juce_Demo.h"'
check "no backup or reject files" '[[ $(find "$work/copy" -type f | wc -l) -eq 1 ]]'

apply "$work/stale.patch" && status=0 || status=$?
check "a stale patch stops the step" '[[ $status -ne 0 ]]'
check "the error names the stale patch" 'grep -q "stale.patch does not apply" "$work/output"'

apply "$work/fits.patch;$work/fits.patch" && status=0 || status=$?
check "a patch already in the sources stops the step" '[[ $status -ne 0 ]] && grep -q "fits.patch does not apply" "$work/output"'

echo "checks of the patch step: $((7 - failures)) of 7 passed"
[[ $failures -eq 0 ]]
