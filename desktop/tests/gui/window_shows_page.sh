#!/usr/bin/env bash
# The real program under a virtual display: its main window opens on the page and the page's
# first calls come back (the page draws its first screen only once the platform's words have been
# read). The screenshot must not be blank.
set -euo pipefail
app=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_DATA_HOME=$work/data
# A machine that has met the welcome already, so that no sheet stands over the frame.
mkdir -p "$XDG_DATA_HOME/photo.pexa.Pexa"
: >"$XDG_DATA_HOME/photo.pexa.Pexa/WelcomeSeen"

cat >"$work/inner.sh" <<'INNER'
set -euo pipefail
app=$1; work=$2
"$app" 2>"$work/app.err" &
pid=$!
ok=0
for _ in $(seq 1 60); do
  sleep 0.5
  import -window root "$work/shot.png"
  # Blank means one colour over the whole screen.
  colours=$(convert "$work/shot.png" -format '%k' info:)
  # The window sits at the top left: the menu bar (25 pixels), then the page, which draws its
  # first screen only once the platform's words have been read: its text is set in many shades.
  page=$(convert "$work/shot.png" -crop 1180x700+0+30 +repage -format '%k' info:)
  if [ "$colours" -gt 2 ] && [ "$page" -gt 16 ]; then ok=1; break; fi
done
kill "$pid"; wait "$pid" || true
if [ "$ok" != 1 ]; then
  echo "FAIL: the window did not show the page (colours: $colours, below the menu bar: $page)" >&2
  cat "$work/app.err" >&2
  exit 1
fi
[ ! -s "$work/app.err" ] || { echo "FAIL: the program said: $(cat "$work/app.err")" >&2; exit 1; }
cp "$work/shot.png" "${PEXA_SHOT:-/dev/null}" 2>/dev/null || true
echo "window shows page: screenshot has $colours colours"
INNER

"$(dirname "$0")/../../../tests/support/on-display" bash "$work/inner.sh" "$app" "$work"
