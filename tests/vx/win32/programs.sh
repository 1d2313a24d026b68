#!/bin/sh
# vx.exe and vxsim.exe end to end under Wine, on 127.0.0.1: vxsim.exe and the
# in-process `vx sim` serve generated terminals on ephemeral ports, vx.exe
# reads their clock, users and logs, and Ctrl-C (SIGINT, which Wine hands to
# the console's control handler) stops each simulator cleanly.
# Usage: programs.sh WINE_RUN BIN_DIR
set -u
run=$1
bin=$2
work=$(mktemp -d)
failures=0
servers=""

cleanup() {
  for pid in $servers; do
    if kill -0 "$pid" 2>/dev/null; then
      pkill -KILL -P "$pid" 2>/dev/null
      kill -KILL "$pid" 2>/dev/null
    fi
  done
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAILED: $*"
  failures=$((failures + 1))
}

# Starts a simulator program in the background: its output in $work/NAME.out,
# its process in $server, its port in $port once it listens (60 s at most).
start() {
  name=$1
  shift
  "$run" "$@" >"$work/$name.out" 2>"$work/$name.err" &
  server=$!
  servers="$servers $server"
  port=""
  deadline=$(($(date +%s) + 60))
  while [ -z "$port" ] && [ "$(date +%s)" -lt "$deadline" ] && kill -0 "$server" 2>/dev/null; do
    port=$(tr -d '\r' <"$work/$name.out" | sed -n 's/.*listening on 127\.0\.0\.1:\([0-9]*\)$/\1/p')
    [ -n "$port" ] || sleep 0.1
  done
  [ -n "$port" ] || fail "$name did not start: $(cat "$work/$name.out" "$work/$name.err")"
}

# Interrupts a simulator as Ctrl-C does and checks that it ends with 0 and says so.
stop() {
  name=$1
  said=$2
  kill -INT "$server"
  wait "$server"
  code=$?
  [ "$code" -eq 0 ] || fail "$name ended with $code after Ctrl-C: $(cat "$work/$name.err")"
  tr -d '\r' <"$work/$name.out" | grep -qF "$said" || fail "$name did not say \"$said\": $(cat "$work/$name.out")"
}

# Runs vx.exe: exit code in $code, output in $work/vx.out (bytes as written) and $work/vx.err.
vx() {
  "$run" "$bin/vx.exe" "$@" >"$work/vx.out" 2>"$work/vx.err"
  code=$?
}

lines() { wc -l <"$work/vx.out" | tr -d ' '; }

# vxsim.exe and vx.exe as separate programs.
start vxsim "$bin/vxsim.exe" --port 0 --users 7 --records 50 --data-seed 3
if [ -n "$port" ]; then
  vx time --host 127.0.0.1 --port "$port"
  [ "$code" -eq 0 ] || fail "vx time: $code $(cat "$work/vx.err")"
  [ "$(wc -c <"$work/vx.out" | tr -d ' ')" -eq 20 ] || fail "vx time wrote not one line YYYY-MM-DD HH:MM:SS LF: $(od -c "$work/vx.out")"
  vx users --host 127.0.0.1 --port "$port" --format json
  [ "$code" -eq 0 ] && [ "$(lines)" -eq 7 ] || fail "vx users: $code, $(lines) lines: $(cat "$work/vx.err")"
  vx logs --host 127.0.0.1 --port "$port"
  [ "$code" -eq 0 ] && [ "$(lines)" -eq 51 ] || fail "vx logs: $code, $(lines) lines: $(cat "$work/vx.err")"
  grep -qF "50 records downloaded, the terminal counts 50" "$work/vx.err" || fail "vx logs: $(cat "$work/vx.err")"
  stop vxsim "vxsim stopped (signal 2)"
fi

# vx sim: the simulator inside vx.exe.
start vxsim-in-vx "$bin/vx.exe" sim --port 0 --users 3 --records 10
if [ -n "$port" ]; then
  vx info --host 127.0.0.1 --port "$port" --format json
  [ "$code" -eq 0 ] || fail "vx info: $code $(cat "$work/vx.err")"
  grep -qF '"users":3' "$work/vx.out" || fail "vx info: $(cat "$work/vx.out")"
  stop vxsim-in-vx "vx sim stopped"
fi

# vx collect exists and says why it cannot store anything.
printf 'name,host,port,key\nfront,127.0.0.1,4370,0\n' >"$work/fleet.csv"
vx collect --fleet "$work/fleet.csv" --db "$work/attendance.db"
[ "$code" -eq 1 ] || fail "vx collect ended with $code"
grep -qF "this build of vx has no database drivers" "$work/vx.err" || fail "vx collect: $(cat "$work/vx.err")"

vx --help
[ "$code" -eq 0 ] || fail "vx --help ended with $code"

[ "$failures" -eq 0 ] && echo "vx.exe and vxsim.exe: all checks passed"
[ "$failures" -eq 0 ]
