#!/usr/bin/env bash
# The real program under a virtual display: its main window opens on the page and the page's
# first call comes back (the stand-in page draws a green bar when its call was answered).
# The screenshot must not be blank.
set -euo pipefail
app=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_DATA_HOME=$work/data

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
  green=$(convert "$work/shot.png" -fill black +opaque '#2f7d4f' -fill white -opaque '#2f7d4f' -format '%[fx:mean*w*h]' info:)
  if [ "$colours" -gt 2 ] && [ "${green%.*}" -gt 100 ]; then ok=1; break; fi
done
kill "$pid"; wait "$pid" || true
if [ "$ok" != 1 ]; then
  echo "FAIL: the window did not show the answered page (colours: $colours, green pixels: $green)" >&2
  cat "$work/app.err" >&2
  exit 1
fi
[ ! -s "$work/app.err" ] || { echo "FAIL: the program said: $(cat "$work/app.err")" >&2; exit 1; }
echo "window shows page: screenshot has $colours colours"
INNER

xvfb-run -a bash "$work/inner.sh" "$app" "$work"
