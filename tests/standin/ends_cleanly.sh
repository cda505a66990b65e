#!/usr/bin/env bash
# The stand-in program, ended while it holds a relay mailbox one of its server threads made, ends
# with 0 (under ThreadSanitizer a race between its server and its ending shows as 66).
#   ends_cleanly.sh <pexa-standin>
set -euo pipefail
program=$1
out=$(mktemp)
"$program" > "$out" &
pid=$!
# Ended here only while it still runs: once waited for, its number may be another process's.
trap '[ -z "$pid" ] || kill -KILL "$pid" 2>/dev/null || true; rm -f "$out"' EXIT
port=""
for _ in $(seq 300); do
  port=$(sed -n 's|.*http://127\.0\.0\.1:\([0-9]*\).*|\1|p' "$out")
  [ -n "$port" ] && break
  sleep 0.1
done
if [ -z "$port" ]; then echo "pexa-standin did not start"; exit 1; fi

body='{"studio":1,"job":2,"devices":["phone-1"]}'
exec 3<>"/dev/tcp/127.0.0.1/$port"
printf 'POST /_standin/mailbox HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\nContent-Length: %d\r\nConnection: close\r\n\r\n%s' "${#body}" "$body" >&3
reply=$(cat <&3)
exec 3<&-
if [[ "$reply" != "HTTP/1.1 200"* ]]; then echo "the mailbox was not made: ${reply%%$'\r'*}"; exit 1; fi

kill -TERM "$pid"
rc=0
wait "$pid" || rc=$?
pid=""
if [ "$rc" != 0 ]; then echo "pexa-standin ended with $rc"; exit 1; fi
echo "pexa-standin ended with 0"
