#!/usr/bin/env bash
# The desktop entry, icons and metainfo that scripts/run installs for the user: installed into a
# throw-away XDG data folder for a program whose path holds a space and a quote, they pass
# Debian's desktop-file-validate and appstreamcli validate, the entry starts that program and
# names the icon the theme now holds in every size.
#
#   desktop_entry.sh PEXA_DESKTOP ICONS
set -euo pipefail
here=$(cd "$(dirname "$0")/../../.." && pwd)
for tool in desktop-file-validate appstreamcli; do
  if ! command -v "$tool" >/dev/null; then
    echo "$tool is missing (scripts/install-deps installs it)"
    exit 77
  fi
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/the \"app\""
program="$work/the \"app\"/pexa-desktop"
cp "$1" "$program"
XDG_DATA_HOME="$work/data" "$here/scripts/install-desktop-entry" "$program" "$2"

entry="$work/data/applications/photo.pexa.Pexa.desktop"
desktop-file-validate "$entry"
out=$(desktop-file-validate "$entry" 2>&1)
if [ -n "$out" ]; then
  echo "desktop-file-validate had something to say: $out" >&2
  exit 1
fi
appstreamcli validate --no-net --explain "$work/data/metainfo/photo.pexa.Pexa.metainfo.xml"

# The entry's Exec, unquoted as the desktop does, is the program.
exec_line=$(sed -n 's/^Exec=//p' "$entry")
expected="\"$(printf '%s' "$program" | sed -e 's/\\/\\\\\\\\/g' -e 's/"/\\"/g' -e 's/`/\\`/g' -e 's/\$/\\$/g')\""
if [ "$exec_line" != "$expected" ]; then
  echo "the entry starts $exec_line, not $expected" >&2
  exit 1
fi
grep -qx 'Icon=photo.pexa.Pexa' "$entry"
grep -qx 'StartupWMClass=photo.pexa.Pexa' "$entry"
for side in 16 24 32 48 64 128 256 512; do
  icon="$work/data/icons/hicolor/${side}x${side}/apps/photo.pexa.Pexa.png"
  size=$(identify -format '%wx%h' "$icon")
  if [ "$size" != "${side}x${side}" ]; then
    echo "the ${side}px icon is $size" >&2
    exit 1
  fi
done
echo "the desktop entry, icons and metainfo validate"
