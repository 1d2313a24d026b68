#!/bin/sh
# Runs a script under Wine's script host and passes only when its last line
# is "N passed, 0 failed" with N above 0 (Wine's host ends a script that hits
# a runtime error silently with exit code 0, so a missing line is a failure).
#   run-script.sh <wine-run.sh> <script> [<vxsim program> <users> <records>]
# With a simulator program, a simulated terminal with that many users and
# records is started on a free loopback port for the script (its arguments:
# port, users, records) and stopped when the script ends; a simulator program
# that is not there makes the test skipped (exit code 77).
set -u
wine=$1 script=$2 sim=${3:-} users=${4:-0} records=${5:-0}
set --
if [ -n "$sim" ] && [ ! -x "$sim" ]; then
  echo "no simulator program at $sim (the Linux release build makes it): skipped"
  exit 77
fi
if [ -n "$sim" ]; then
  log=$(mktemp)
  "$sim" --port 0 --users "$users" --records "$records" >"$log" 2>&1 &
  simpid=$!
  trap 'kill $simpid 2>/dev/null; wait $simpid 2>/dev/null; rm -f "$log"' EXIT
  trap 'exit 1' HUP INT PIPE TERM
  # The simulator names its port once it listens (waited for, at most 10 s).
  port=
  tries=0
  while [ -z "$port" ] && [ $tries -lt 200 ] && kill -0 $simpid 2>/dev/null; do
    port=$(sed -n 's/^vxsim listening on 127\.0\.0\.1:\([0-9]*\)$/\1/p' "$log")
    [ -n "$port" ] || { tries=$((tries + 1)); sleep 0.05; }
  done
  if [ -z "$port" ]; then
    echo "the simulator did not start:"; cat "$log"
    exit 1
  fi
  set -- "$port" "$users" "$records"
fi
# Wine sees the root of the file system as drive Z:.
winpath="Z:$(printf '%s' "$script" | tr / '\\')"
output=$("$wine" cscript //nologo "$winpath" "$@" 2>&1)
status=$?
printf '%s\n' "$output"
last=$(printf '%s\n' "$output" | tr -d '\r' | grep -v '^[[:space:]]*$' | tail -n 1)
if ! printf '%s\n' "$last" | grep -Eq '^[1-9][0-9]* passed, 0 failed$'; then
  echo "no closing \"N passed, 0 failed\" line (script host exit code $status)"
  exit 1
fi
exit 0
