#!/usr/bin/env bash
# Tests the Windows installer under wine, writing a log of what it saw:
#   1. a silent install (/S);
#   2. every bundle in the standard VST3 folder, %CommonProgramFiles%\VST3, the manual and the
#      uninstaller in place, and the uninstaller registered with Windows;
#   3. kivrender.exe loads each installed bundle from there and renders sound;
#   4. the registered uninstaller, run silently, removes everything the installer wrote and
#      nothing else: a file of another vendor in the VST3 folder stays, and the files of drive C:
#      (outside wine's own windows folder and temporary folders) are those before the install.
#
#   bash tools/windows/test-installer.sh INSTALLER.exe KIVRENDER.exe WINEPREFIX LOG
set -euo pipefail

installer="$(realpath "$1")"
kivrender="$(realpath "$2")"
export WINEPREFIX="$(realpath -m "$3")"
log="$(realpath -m "$4")"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml,winemenubuilder.exe=d"

: >"$log"
say() { echo "$*" | tee -a "$log"; }
fail() { say "FAILED: $*"; exit 1; }

drive="$WINEPREFIX/drive_c"
vst3="$drive/Program Files/Common Files/VST3"
instdir="$drive/Program Files/Kiv Audio/Kiv Suite"

# A prefix of an earlier, failed run may still hold an install: start that one afresh.
if [[ -d "$drive/Program Files/Kiv Audio" ]]; then
    rm -rf "$WINEPREFIX"
fi
mkdir -p "$WINEPREFIX"
if [[ ! -f "$WINEPREFIX/system.reg" ]]; then
    wineboot --init >/dev/null 2>&1
    wineserver --wait
fi

# The files of drive C: that belong to the user's machine, not to wine's own running.
snapshot() {
    (cd "$drive" && find . \( -path ./windows -o -path './users/*/Temp' -o -path './users/*/AppData/Local/Temp' \) -prune \
        -o -print | LC_ALL=C sort)
}

# Another vendor's plug-in, which the uninstaller must leave alone.
mkdir -p "$vst3/Other Vendor.vst3/Contents"
echo "not ours" >"$vst3/Other Vendor.vst3/Contents/readme.txt"
snapshot >"$WINEPREFIX/before.txt"

say "== install: $(basename "$installer") /S"
(cd "$drive" && wine "$installer" /S)
wineserver --wait
status_dir="$(winepath -w "$instdir")"
[[ -f "$instdir/uninstall.exe" ]] || fail "no uninstaller in $status_dir"
say "installed into $status_dir"

key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\KivSuite'
registered="$(wine reg query "$key" /v QuietUninstallString 2>/dev/null | tr -d '\r' | sed -n 's/.*REG_SZ *//p')"
[[ -n $registered ]] || fail "the uninstaller is not registered under $key"
say "registered uninstaller: $registered"

say "== bundles where hosts look: $(winepath -w "$vst3")"
bundles=()
while IFS= read -r -d '' bundle; do
    [[ $(basename "$bundle") == "Other Vendor.vst3" ]] && continue
    module="$bundle/Contents/x86_64-win/$(basename "$bundle")"
    [[ -f $module ]] || fail "$(basename "$bundle") has no module at Contents\\x86_64-win"
    say "  $(basename "$bundle"): $(find "$bundle" -type f | wc -l) files"
    bundles+=("$bundle")
done < <(find "$vst3" -mindepth 1 -maxdepth 1 -name '*.vst3' -print0 | sort -z)
[[ ${#bundles[@]} -gt 0 ]] || fail "no bundle in the VST3 folder"
presets="$drive/ProgramData/VST3 Presets/Kiv Audio"
if [[ -d $presets ]]; then
    say "VST3 presets for every user: $(find "$presets" -name '*.vstpreset' | wc -l) files in $(winepath -w "$presets")"
fi
[[ -f "$instdir/Manual/index.html" ]] || fail "no manual in $status_dir\\Manual"
say "manual: $(find "$instdir/Manual" -type f | wc -l) files in $status_dir\\Manual"

say "== render through the installed bundles with kivrender.exe"
for bundle in "${bundles[@]}"; do
    out="$drive/kiv-installer-render.wav"
    rm -f "$out"
    # Effects get a second of noise; instruments, which ignore audio input, one note of a MIDI file.
    source=(--signal noise --seconds 1)
    if (cd "$drive" && wine "$kivrender" --bundle "$(winepath -w "$bundle")" --list) | tr -d '\r' | grep -q '^category:.*Instrument'; then
        printf 'MThd\0\0\0\6\0\0\0\1\1\340MTrk\0\0\0\15\0\220\74\144\203\140\200\74\0\0\377\57\0' >"$drive/kiv-installer-note.mid"
        source=('C:\kiv-installer-note.mid')
    fi
    (cd "$drive" && wine "$kivrender" --bundle "$(winepath -w "$bundle")" "${source[@]}" --tail 0.5 \
        -o 'C:\kiv-installer-render.wav' >/dev/null) || fail "kivrender.exe could not render through $(basename "$bundle")"
    rm -f "$drive/kiv-installer-note.mid"
    level="$(python3 - "$out" <<'EOF'
import math, sys, wave
with wave.open(sys.argv[1]) as w:
    frames, width, count = w.readframes(w.getnframes()), w.getsampwidth(), w.getnframes()
peak = max((abs(int.from_bytes(frames[i:i + width], "little", signed=True)) for i in range(0, len(frames), width)), default=0)
print("%d frames, peak %.1f dBFS" % (count, 20 * math.log10(peak / float(1 << (8 * width - 1))) if peak else -999.0))
sys.exit(0 if peak > 0 else 1)
EOF
)" || fail "the render through $(basename "$bundle") is silent or broken"
    say "  $(basename "$bundle"): rendered $level"
    rm -f "$out"
done
wineserver --wait

say "== uninstall: $registered"
uninstaller="$(echo "$registered" | sed 's/^"\([^"]*\)".*/\1/')"
(cd "$drive" && wine "$uninstaller" /S)
# The uninstaller copies itself to a temporary folder and runs from there: wait for it.
wineserver --wait
if wine reg query "$key" >/dev/null 2>&1; then
    fail "the uninstall key $key is still there"
fi
say "uninstall key removed"

[[ -f "$vst3/Other Vendor.vst3/Contents/readme.txt" ]] || fail "the uninstaller removed another vendor's file"
say "another vendor's bundle in the VST3 folder is still there"

snapshot >"$WINEPREFIX/after.txt"
left="$(LC_ALL=C comm -13 "$WINEPREFIX/before.txt" "$WINEPREFIX/after.txt")"
gone="$(LC_ALL=C comm -23 "$WINEPREFIX/before.txt" "$WINEPREFIX/after.txt")"
say "files left on drive C: by the installer: ${left:-none}"
[[ -z $left ]] || fail "the uninstaller left files behind"
[[ -z $gone ]] || fail "the uninstaller removed files it had not installed: $gone"
say "files removed that were there before: none"

rm -rf "$vst3/Other Vendor.vst3"
say "== installer test passed"
