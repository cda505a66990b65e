#!/usr/bin/env bash
# One running copy per user: a second launch asks the first to come forward and ends with
# status 0 without a window; the first copy's listener answers "focus\n" with "ok\n"; a lock
# file that cannot be locked still lets the program run; a holder that never answers is
# reported as not asked.
#
# Every wait is for the program's own word (its published port, its main window on the display,
# a listener closing the connection), never for a stretch of time: a loaded machine only makes
# the check slower, and a copy that ends while awaited fails it at once.
set -euo pipefail
app=$1
# The main window is seen on the display with xwininfo (x11-utils).
command -v xwininfo >/dev/null || { echo "FAIL: xwininfo is missing (scripts/install-deps installs it)" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

export XDG_DATA_HOME=$work/data
folder=$XDG_DATA_HOME/photo.pexa.Pexa

cat >"$work/inner.sh" <<'INNER'
set -euo pipefail
app=$1; work=$2; folder=$3
fail() { echo "FAIL: $*" >&2; exit 1; }
# A step that fails without a word of its own (a connection refused, say) names itself, with what
# the first copy said.
trap 'echo "FAIL: line $LINENO: $BASH_COMMAND ended with $?; the first copy said: $(cat "$work/first.err" 2>/dev/null)" >&2' ERR
# The copies still running when the check ends go with it. A copy ended and waited for leaves the
# list: its number may already belong to another process on a busy machine.
copies=()
trap 'for p in "${copies[@]}"; do kill "$p" 2>/dev/null || true; wait "$p" 2>/dev/null || true; done' EXIT
end_copy() {
  kill "$1"; wait "$1" || true
  local kept=() p
  for p in "${copies[@]}"; do [ "$p" = "$1" ] || kept+=("$p"); done
  copies=("${kept[@]}")
}

# Waits until the test <check...> holds, while the copy <pid> runs; a copy that ends first fails
# the check, with what it said.
#   await <pid> <its stderr file> <what it waits for, in words> <check...>
await() {
  local pid=$1 err=$2 what=$3; shift 3
  until "$@"; do
    kill -0 "$pid" 2>/dev/null || fail "a copy ended before $what; it said: $(cat "$err")"
    sleep 0.1
  done
}
published() { [ -s "$folder/instance.port" ]; }
window_shown() { xwininfo -name Pexa 2>/dev/null | grep -q IsViewable; }
# All the listener sends for a request, up to its closing the connection.
answer_to() {
  exec 3<>"/dev/tcp/127.0.0.1/$(cat "$folder/instance.port")"
  printf '%s' "$1" >&3
  cat <&3
  exec 3<&-
}

# The copies this check ends itself are killed before any leak check could run: they start
# without the slower leak-check stacks.
quick=detect_leaks=0
ASAN_OPTIONS=$quick "$app" 2>"$work/first.err" &
first=$!
copies+=("$first")
# Up: listening on its published port, its main window shown.
await "$first" "$work/first.err" "it published its port" published
await "$first" "$work/first.err" "its window showed" window_shown

set +e
"$app" 2>"$work/second.err" >/dev/null
status=$?
set -e
[ "$status" = 0 ] || fail "the second launch ended with $status"
expected="pexa-desktop: another copy holds $folder; asked it to come forward: true"
[ "$(cat "$work/second.err")" = "$expected" ] || fail "second launch said: $(cat "$work/second.err")"

answer=$(answer_to $'focus\n')
[ "$answer" = "ok" ] || fail "the listener answered '$answer'"
answer=$(answer_to $'other\n')
[ -z "$answer" ] || fail "the listener answered a wrong request: '$answer'"
kill -0 "$first" || fail "the first copy ended"
[ ! -s "$work/first.err" ] || fail "the first copy said: $(cat "$work/first.err")"
end_copy "$first"

# A lock file that cannot be opened: the program says so and runs alone, its window shown.
other=$work/other/photo.pexa.Pexa
mkdir -p "$other/instance.lock"
ASAN_OPTIONS=$quick XDG_DATA_HOME=$work/other "$app" 2>"$work/third.err" &
third=$!
copies+=("$third")
await "$third" "$work/third.err" "its window showed" window_shown
end_copy "$third"
expected="pexa-desktop: starting without the lock in $other: is a directory"
[ "$(head -n1 "$work/third.err")" = "$expected" ] || fail "launch without the lock said: $(cat "$work/third.err")"

# A holder that never answers: the later launch gives up after its 2 seconds.
silent=$work/silent/photo.pexa.Pexa
mkdir -p "$silent"
exec 9>"$silent/instance.lock"
flock -n 9 || fail "could not hold the lock for the silent holder"
set +e
start=$(date +%s%N)
XDG_DATA_HOME=$work/silent "$app" 2>"$work/fourth.err" >/dev/null
status=$?
took=$(( ($(date +%s%N) - start) / 1000000 ))
set -e
exec 9>&-
[ "$status" = 0 ] || fail "the launch beside a silent holder ended with $status"
expected="pexa-desktop: another copy holds $silent; asked it to come forward: false"
[ "$(cat "$work/fourth.err")" = "$expected" ] || fail "launch beside a silent holder said: $(cat "$work/fourth.err")"
[ "$took" -ge 1900 ] || fail "the launch beside a silent holder gave up after $took ms"
echo "single copy: all checks passed"
INNER

"$(dirname "$0")/../../../tests/support/on-display" bash "$work/inner.sh" "$app" "$work" "$folder"
