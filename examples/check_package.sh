#!/usr/bin/env bash
# Installs the built SDK into a scratch prefix, finds it from a project of its
# own by CMake's find_package and by pkg-config, builds the C example there and
# runs it against the simulator program on a free loopback port.
#
#   check_package.sh BUILD_DIR WORK_DIR VXSIM "C_FLAGS"
set -euo pipefail
build=$1 work=$2 vxsim=$3 cflags=${4:-}
here=$(cd "$(dirname "$0")" && pwd)
stage=$work/stage

rm -rf "$work"
mkdir -p "$work"
cmake --install "$build" --prefix "$stage" >/dev/null

# The simulated terminal: three users and ten attendance records.
coproc SIM { exec "$vxsim" --port 0 --users 3 --records 10; }
sim_pid=$SIM_PID
trap 'kill "$sim_pid" 2>/dev/null || true; wait "$sim_pid" 2>/dev/null || true' EXIT
read -r line <&"${SIM[0]}"
port=${line##*:}
[[ $port =~ ^[0-9]+$ ]] || { echo "vxsim did not start: $line" >&2; exit 1; }

for find in cmake pkg-config; do
  echo "== the installed package through $find"
  PKG_CONFIG_PATH=$(dirname "$(find "$stage" -name vxsdk.pc)") \
    cmake -S "$here/consumer" -B "$work/$find" -G Ninja -DVX_FIND=$find -DCMAKE_PREFIX_PATH="$stage" \
      -DCMAKE_C_FLAGS="$cflags" -DCMAKE_EXE_LINKER_FLAGS="$cflags"
  cmake --build "$work/$find"
  out=$("$work/$find/attendance" 127.0.0.1 "$port")
  printf '%s\n' "$out" | tail -n 3
  [[ $(printf '%s\n' "$out" | grep -c '^log ') == 10 ]] || { echo "expected 10 log lines" >&2; exit 1; }
  [[ $(printf '%s\n' "$out" | grep -c '^user ') == 3 ]] || { echo "expected 3 user lines" >&2; exit 1; }
  [[ $(printf '%s\n' "$out" | tail -n 1) == "10 attendance records, 3 users" ]] || { echo "wrong summary" >&2; exit 1; }
done

echo "== pkg-config by hand"
PKG_CONFIG_PATH=$(dirname "$(find "$stage" -name vxsdk.pc)") pkg-config --modversion vxsdk
