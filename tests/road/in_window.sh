#!/usr/bin/env bash
# Runs the window road (the node script given, with the arguments after it) under a virtual display
# and a private session bus whose keyring is unlocked (the accessibility bus the menus and the
# folder dialog are answered through starts on it too), with a throw-away home for the keyring's
# files. PEXA_SCREEN sizes the virtual screen (WIDTHxHEIGHTxDEPTH). Ends with 77 when a tool it
# needs is not on this machine.
set -euo pipefail
# As root the road runs in a mount namespace of its own, where it mounts a small disk for the cards
# and fills it (the mount goes with the namespace); elsewhere that step is skipped, but not in CI.
# (PEXA_OWN_MOUNTS is the mark tests/support/disks.mjs reads too.)
if [ -z "${PEXA_OWN_MOUNTS:-}" ]; then
  if [ "$(id -u)" = 0 ] && unshare -m true 2>/dev/null; then
    PEXA_OWN_MOUNTS=1 exec unshare -m --propagation private bash "$0" "$@"
  fi
  echo "the cards get no small disk of their own to fill: that needs root and unshare -m"
  if [ -n "${CI:-}" ]; then exit 1; fi
fi
for tool in Xvfb dbus-run-session gnome-keyring-daemon secret-tool WebKitWebDriver import node; do
  command -v "$tool" >/dev/null || { echo "$tool is missing (scripts/install-deps installs it)"; exit 77; }
done
/usr/bin/python3 -c 'import gi; gi.require_version("Atspi", "2.0")' 2>/dev/null ||
  { echo "Python's GObject bindings with AT-SPI are missing (scripts/install-deps installs them)"; exit 77; }
# The road, with a throw-away home for the keyring's files.
drive() {
  local home rc=0
  home=$(mktemp -d)
  # By default a screen tall enough for the page the road asks for (1280 × 1600) under the window's
  # menu bar.
  HOME=$home XDG_DATA_HOME=$home/data XDG_CONFIG_HOME=$home/config XDG_CACHE_HOME=$home/cache \
    "$(dirname "$0")/../support/on-display" -s "-screen 0 ${PEXA_SCREEN:-1320x1700x24}" dbus-run-session -- bash -c \
    'printf %s "road keyring" | gnome-keyring-daemon --unlock --components=secrets >/dev/null && exec node "$@"' bash "$@" || rc=$?
  rm -rf "$home"
  return "$rc"
}
drive "$@"
