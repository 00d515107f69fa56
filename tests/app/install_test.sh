#!/usr/bin/env bash
# Installs the build under a fresh prefix and checks the tree, the links on PREFIX/bin, the desktop
# entry and the AppStream metadata, and that the installed converter binds its engine.
# Usage: install_test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1 source=$2

for tool in desktop-file-validate appstreamcli; do
  command -v "$tool" >/dev/null || { echo "FAIL: missing tool: $tool"; exit 1; }
done
fail() { echo "FAIL: $*" >&2; exit 1; }

prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null

program=$prefix/lib/quorlane
for file in quorlane quorlane-convert libQuorlaneDll.so libPellucor.so Quorlane.html quorlane.png \
            SKIN0/face.bmp SKIN0/skin.ini SKIN0/welcome.bmp SKIN0/ctrl12.bmp SKIN1/face.bmp SKIN1/ctrl9.bmp; do
  [[ -f "$program/$file" ]] || fail "missing $program/$file"
done
for name in quorlane quorlane-convert; do
  [[ -L "$prefix/bin/$name" ]] || fail "$prefix/bin/$name is not a link"
  [[ $(readlink -f "$prefix/bin/$name") == $(readlink -f "$program/$name") ]] || fail "$prefix/bin/$name points elsewhere"
done
desktop=$prefix/share/applications/org.quorlane.Quorlane.desktop
metainfo=$prefix/share/metainfo/org.quorlane.Quorlane.metainfo.xml
[[ -f "$prefix/share/icons/hicolor/128x128/apps/org.quorlane.Quorlane.png" ]] || fail "missing icon"
desktop-file-validate "$desktop" || fail "desktop-file-validate"
appstreamcli validate --no-net "$metainfo" || fail "appstreamcli validate"

# The installed converter, started through its link, finds the engine in the program folder.
"$prefix/bin/quorlane-convert" --info "$source/samples/sample.avi" >"$prefix/info.txt" || fail "quorlane-convert --info"
[[ -s "$prefix/info.txt" ]] || fail "no information text"
echo "PASS: installed under $prefix"
