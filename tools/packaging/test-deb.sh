#!/usr/bin/env bash
# Installs the Debian package, renders through every installed VST3 bundle with the installed
# kivrender, checks the programs, manual pages and manual are where the package put them, then
# removes the package and checks that it left nothing behind. Needs root (or sudo).
#
#   bash tools/packaging/test-deb.sh build/packages/kiv-suite_0.4.0_amd64.deb
set -euo pipefail

deb="$(realpath "$1")"
package="$(dpkg-deb -f "$deb" Package)"
as_root() { if [[ $(id -u) -eq 0 ]]; then "$@"; else sudo "$@"; fi; }
fail() { echo "package test: $*" >&2; exit 1; }
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT

if dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
    fail "$package is installed already; remove it first"
fi

echo "== install $(basename "$deb")"
as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "$deb" >/dev/null
dpkg-query -L "$package" | sort >"$scratch/files"
echo "   $(grep -c . "$scratch/files") paths installed"

[[ -x /usr/bin/kivrender ]] || fail "no /usr/bin/kivrender"
man -w kivrender >/dev/null || fail "no manual page for kivrender"
[[ -f /usr/share/doc/$package/manual/index.html ]] || fail "no manual in /usr/share/doc/$package"
[[ -f /usr/share/doc/$package/copyright ]] || fail "no copyright file"

echo "== render through each installed VST3 bundle"
count=0
while IFS= read -r -d '' bundle; do
    name="$(basename "$bundle" .vst3)"
    out="$scratch/$name.wav"
    # Effects get a second of noise; instruments, which ignore audio input, a note from a MIDI file.
    if /usr/bin/kivrender --bundle "$bundle" --list | grep -q '^category:.*Instrument'; then
        printf 'MThd\0\0\0\6\0\0\0\1\1\340MTrk\0\0\0\15\0\220\74\144\203\140\200\74\0\0\377\57\0' >"$scratch/note.mid"
        /usr/bin/kivrender --bundle "$bundle" "$scratch/note.mid" -o "$out" --tail 1 >/dev/null
    else
        /usr/bin/kivrender --bundle "$bundle" --signal noise --seconds 1 --tail 1 -o "$out" >/dev/null
    fi
    python3 - "$out" <<'EOF' || fail "$name rendered silence or a broken file"
import struct, sys, wave
with wave.open(sys.argv[1]) as w:
    frames = w.readframes(w.getnframes())
    width = w.getsampwidth()
peak = 0
for i in range(0, len(frames) - width + 1, width):
    value = int.from_bytes(frames[i:i + width], "little", signed=True)
    peak = max(peak, abs(value))
sys.exit(0 if peak > 0 else 1)
EOF
    echo "   $name: $(stat -c %s "$out") bytes, not silent"
    count=$((count + 1))
done < <(find /usr/lib/vst3 -maxdepth 1 -name '*.vst3' -print0 | sort -z)
[[ $count -gt 0 ]] || fail "no VST3 bundle in /usr/lib/vst3"

while IFS= read -r program; do
    [[ $program == /usr/bin/kivrender ]] && continue
    man -w "$(basename "$program")" >/dev/null || fail "no manual page for $(basename "$program")"
done < <(grep '^/usr/bin/' "$scratch/files")
echo "   $count bundles rendered; every program has its manual page"

echo "== remove"
as_root env DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq "$package" >/dev/null
left=0
while IFS= read -r path; do
    # Folders the package shares with the system (/usr, /usr/lib, ...) stay.
    if [[ -e $path && ! -d $path ]] || [[ -d $path && $path == */$package* ]] || [[ -d $path && $path == *.vst3* ]] \
        || [[ -d $path && $path == *.lv2* ]]; then
        echo "   left: $path"
        left=$((left + 1))
    fi
done <"$scratch/files"
echo "   files left: $left"
[[ $left -eq 0 ]] || fail "the package left $left paths behind"
echo "== package test passed"
