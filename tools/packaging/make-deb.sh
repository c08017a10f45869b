#!/usr/bin/env bash
# The Debian package kiv-suite of a Linux build tree: every product the tree built, as VST3 in
# /usr/lib/vst3 and LV2 in /usr/lib/lv2, the standalone programs and kivrender in /usr/bin, the
# factory presets, the manual pages, and the manual and licences in /usr/share/doc/kiv-suite.
#
#   bash tools/packaging/make-deb.sh BUILD MANUAL OUTPUT_FOLDER
#
# BUILD is a configured and built tree (with KIV_LINUX_FORMATS), MANUAL the HTML manual that
# tools/manual/make_manual.py wrote for it. Prints the path of the .deb it wrote. Needs dpkg-dev
# (dpkg-shlibdeps) and binutils. KIV_DEB_COMPRESSION and KIV_DEB_LEVEL choose dpkg-deb's compressor
# (default xz at level 6: a third of gzip's size, for about a minute on two cores).
set -euo pipefail

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="$(realpath "$1")"
manual="$(realpath "$2")"
output="$(realpath -m "$3")"
package=kiv-suite
version="$(sed -n 's/^project(KivSuite VERSION \([0-9.]*\).*/\1/p' "$repo/CMakeLists.txt")"
[[ -n $version ]] || { echo "make-deb: no project version in CMakeLists.txt" >&2; exit 1; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
stage="$work/stage"
doc="$stage/usr/share/doc/$package"

# The tree's own install rules, system layout, below /usr.
KIV_INSTALL_LAYOUT=system DESTDIR="$stage" cmake --install "$build" --prefix /usr >/dev/null
# Rules that still name a folder of their own (outside /usr) have no place in a package.
for top in "$stage"/*; do
    [[ $(basename "$top") == usr ]] && continue
    echo "make-deb: leaving out $(basename "$top")/, installed outside /usr" >&2
    rm -rf "$top"
done

# Factory presets: the .kivpreset files and presets.ttl travel inside the bundles; the .vstpreset
# files go where VST3 hosts look for presets of every user.
if [[ -d "$build/vst3-presets" ]]; then
    rm -rf "$stage/usr/share/vst3/presets"
    mkdir -p "$stage/usr/share/vst3/presets"
    cp -R "$build/vst3-presets/." "$stage/usr/share/vst3/presets/"
fi

# Plug-in modules and programs without their symbols (the package's size drops tenfold).
while IFS= read -r -d '' file; do
    if [[ $(head -c 4 "$file" | od -An -c | tr -d ' ') == 177ELF ]]; then
        strip --strip-unneeded --remove-section=.comment --remove-section=.note "$file"
    fi
done < <(find "$stage/usr" -type f -print0)

catalogue="$work/catalogue.json"
"$build/tools/kivcatalogue" >"$catalogue"
python3 "$repo/tools/packaging/make_man_pages.py" --kivrender "$build/tools/kivrender" --catalogue "$catalogue" \
    --programs "$stage/usr/bin" --out "$stage/usr/share/man/man1" --version "$version"

mkdir -p "$doc"
cp -R "$manual" "$doc/manual"
rm -f "$doc/manual/manifest.json"
sed "s/@VERSION@/$version/" "$repo/tools/packaging/debian/copyright" >"$doc/copyright"
{
    echo "$package ($version) stable; urgency=medium"
    echo
    echo "  * Release $version of the Kiv plug-in suite."
    echo
    echo " -- Kiv Audio <packages@kivaudio.com>  $(date -R -d @"$(git -C "$repo" log -1 --format=%ct 2>/dev/null || date +%s)")"
} | gzip -9n >"$doc/changelog.gz"

# Permissions as Debian expects them: folders and programs 755, everything else 644 (plug-in
# modules are loaded, not run).
find "$stage" -type d -exec chmod 755 {} +
find "$stage" -type f -exec chmod 644 {} +
chmod 755 "$stage"/usr/bin/*

# Run-time dependencies of the binaries, from the shared libraries they link.
mkdir -p "$work/shlibs/debian"
printf 'Source: %s\n\nPackage: %s\nArchitecture: any\n' "$package" "$package" >"$work/shlibs/debian/control"
mapfile -d '' binaries < <(find "$stage/usr" -type f \( -name '*.so' -o -path '*/usr/bin/*' \) -print0)
depends="$(cd "$work/shlibs" && dpkg-shlibdeps -O "${binaries[@]}" 2>/dev/null | sed -n 's/^shlibs:Depends=//p')"

mkdir -p "$stage/DEBIAN"
installed_size="$(du -sk --exclude=DEBIAN "$stage" | cut -f1)"
sed -e "s/@VERSION@/$version/" -e "s/@DEPENDS@/$depends/" -e "s/@SIZE@/$installed_size/" \
    "$repo/tools/packaging/debian/control" >"$stage/DEBIAN/control"
(cd "$stage" && find usr -type f -print0 | sort -z | xargs -0 md5sum) >"$stage/DEBIAN/md5sums"
chmod 644 "$stage/DEBIAN/control" "$stage/DEBIAN/md5sums"

mkdir -p "$output"
deb="$output/${package}_${version}_amd64.deb"
dpkg-deb --root-owner-group -Z"${KIV_DEB_COMPRESSION:-xz}" -z"${KIV_DEB_LEVEL:-6}" --build "$stage" "$deb" >/dev/null
echo "$deb"
