#!/usr/bin/env bash
# Validates LV2 bundles against the LV2 vocabularies with Debian's lv2_validate (from lv2-dev,
# which runs sord_validate from sordi):
#
#   bash tools/validate-lv2.sh BUNDLE.lv2...
#
# lv2_validate passes its file names to sord_validate unquoted, so a bundle path with a space
# ("Kiv Parvel.lv2") is split into names that do not exist, and the run still ends without an
# error. Each bundle is therefore validated through a link with a plain name, and every "error"
# line fails the run, whatever the tool's exit status.
set -euo pipefail

if [[ $# -eq 0 ]]; then
    echo "usage: validate-lv2.sh BUNDLE.lv2..." >&2
    exit 2
fi
for tool in lv2_validate sord_validate; do
    command -v "$tool" >/dev/null || { echo "validate-lv2: $tool is missing (tools/install-deps.sh)" >&2; exit 1; }
done

links="$(mktemp -d)"
trap 'rm -rf "$links"' EXIT

failed=0
index=0
for bundle in "$@"; do
    index=$((index + 1))
    if [[ ! -f "$bundle/manifest.ttl" ]]; then
        echo "FAIL $bundle: no manifest.ttl" >&2
        failed=1
        continue
    fi
    link="$links/bundle$index.lv2"
    ln -s "$(realpath "$bundle")" "$link"
    files=("$link"/*.ttl)

    status=0
    output="$(lv2_validate "${files[@]}" 2>&1)" || status=$?
    errors="$(grep -E '^(error|Error)' <<<"$output" || true)"
    if [[ $status -ne 0 || -n "$errors" ]] || ! grep -q '^Found 0 errors' <<<"$output"; then
        echo "FAIL $bundle (exit status $status):" >&2
        echo "$output" >&2
        failed=1
    else
        echo "ok   $bundle: $(grep '^Found' <<<"$output")"
    fi
done
exit $failed
