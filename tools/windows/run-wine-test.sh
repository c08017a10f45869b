#!/usr/bin/env bash
# Runs a Windows test program under wine on a virtual display, with paths handed over as
# Windows paths.
#
#   tools/windows/run-wine-test.sh WINEPREFIX PROGRAM.exe [UNIX_PATH_ARGUMENT...]
#
# The wine prefix is created on first use and kept (it takes a while to set up). The program
# sees a machine like a plain Windows one: only wine's own fonts (none of the Linux fonts,
# which fontconfig would otherwise hand to wine) and drive C: as its current directory.
set -euo pipefail

if [[ $# -lt 2 ]]; then
    echo "usage: $0 WINEPREFIX PROGRAM.exe [PATH...]" >&2
    exit 2
fi

# wine wants an absolute prefix.
export WINEPREFIX="$(realpath -m "$1")"
export WINEDEBUG="${WINEDEBUG:--all}"
# No desktop integration or Mono and Gecko installers in a throw-away prefix.
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml,winemenubuilder.exe=d}"
program="$2"
shift 2

# A prefix set up while fontconfig offered wine the Linux fonts has them registered for good
# (system.reg lists them by their Z: paths): start again without them.
if [[ -f "$WINEPREFIX/system.reg" ]] && grep -qi 'Z:\\\\usr\\\\share\\\\fonts' "$WINEPREFIX/system.reg"; then
    echo "recreating the wine prefix $WINEPREFIX without the Linux fonts"
    rm -rf "$WINEPREFIX"
fi
mkdir -p "$WINEPREFIX"

# An empty font configuration: fontconfig offers wine no Linux font.
export FONTCONFIG_FILE="$WINEPREFIX/no-linux-fonts.conf"
cat >"$FONTCONFIG_FILE" <<'CONF'
<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "fonts.dtd">
<fontconfig></fontconfig>
CONF

if [[ ! -f "$WINEPREFIX/system.reg" ]]; then
    echo "creating the wine prefix $WINEPREFIX"
    wineboot --init >/dev/null 2>&1
    wineserver --wait
fi

args=()
for path in "$@"; do
    args+=("$(winepath -w "$(realpath -m "$path")")")
done

# A private wineserver per run: xvfb-run gives each run its own display.
status=0
program="$(realpath -m "$program")"
(cd "$WINEPREFIX/drive_c" && xvfb-run -a -s "-screen 0 1600x1200x24" wine "$program" "${args[@]}") || status=$?
wineserver --wait || true
exit "$status"
