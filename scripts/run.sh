#!/usr/bin/env bash
# Installs what is missing (Debian 12, as root), builds, and runs either the
# main job against the built-in simulated terminal ("demo") or every test ("test").
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
JOBS=${JOBS:-$(nproc)}

PACKAGES=(cmake ninja-build g++ clang pkg-config libgtest-dev libgmock-dev libbenchmark-dev
          liblzo2-dev zlib1g-dev libcli11-dev nlohmann-json3-dev iproute2 python3 util-linux
          socat python3-serial python3-dbf libsqlite3-dev libpq-dev ccache)
TEST_PACKAGES=(chromium postgresql)
# The Windows build: the mingw-w64 cross compilers (posix thread model), Wine
# to run what they build, and the Windows sides of zlib and GoogleTest.
WINDOWS_PACKAGES=(g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix mingw-w64-tools wine wine64
                  libz-mingw-w64-dev googletest python3)
# The test folders whose suites are built for Windows and run under Wine.
WINDOWS_TEST_FOLDERS="engine;sdk;ambrix;platform;linebroker;vx"

install_missing() {
  local missing=()
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  if ((${#missing[@]})); then
    echo "== installing: ${missing[*]}"
    if [ "$(id -u)" -ne 0 ]; then
      echo "missing packages and not root: ${missing[*]}" >&2
      exit 1
    fi
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
  fi
}

# Every build goes through the compiler cache. Paths are taken relative to
# the source folder, so a fresh clone elsewhere reuses what an earlier build
# of the same sources compiled.
export CCACHE_BASEDIR=$ROOT CCACHE_NOHASHDIR=true
configure() {  # configure DIR [cmake options...]
  local dir=$1; shift
  local launcher=()
  if command -v ccache >/dev/null; then
    launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  fi
  cmake -S "$ROOT" -B "$ROOT/build/$dir" -G Ninja -Wno-dev "${launcher[@]}" "$@" >/dev/null
}

build() {  # build DIR [cmake options...]: everything of the folder, tests and benchmarks included
  local dir=$1; shift
  configure "$dir" "$@"
  cmake --build "$ROOT/build/$dir" -j "$JOBS"
}

build_target() {  # build_target DIR TARGET [cmake options...]: one target and what it needs
  local dir=$1 target=$2; shift 2
  configure "$dir" "$@"
  cmake --build "$ROOT/build/$dir" -j "$JOBS" --target "$target"
}

# The sanitizer builds keep line tables for their reports and optimise
# lightly: they compile faster and their reports stay readable.
SANITIZER_FLAGS=(-DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG"
                 "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG")

# liblzo2 has no Windows build in Debian: its Debian source package is fetched
# (with a private package list, leaving the system's sources alone) and the
# Windows build compiles it.
fetch_lzo_source() {
  local deps=$ROOT/build/deps
  if [ -f "$deps/lzo/include/lzo/lzo1x.h" ]; then return; fi
  mkdir -p "$deps/apt/lists/partial"
  cat > "$deps/apt/debian.sources" <<'SOURCES'
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SOURCES
  local apt_opts=(-o "Dir::Etc::SourceList=$deps/apt/debian.sources" -o Dir::Etc::SourceParts=/dev/null
                  -o "Dir::State::Lists=$deps/apt/lists" -o APT::Sandbox::User=root)
  apt-get "${apt_opts[@]}" update -qq
  (cd "$deps" && apt-get "${apt_opts[@]}" source --download-only -qq lzo2 >/dev/null)
  rm -rf "$deps/lzo" && mkdir -p "$deps/lzo"
  tar xzf "$deps"/lzo2_*.orig.tar.gz -C "$deps/lzo" --strip-components=1
}

# Kills the Wine server of the Windows build's prefix (and with it anything
# left running there).
stop_wine() {
  if [ -d "$ROOT/build/win/wineprefix" ]; then
    WINEPREFIX="$ROOT/build/win/wineprefix" timeout 60 wineserver -k 2>/dev/null || true
  fi
}

# Runs a command where the machine's serial ports cannot be opened: Wine
# maps every /dev/ttyS* it finds to a COM name of its own, and on these
# machines /dev/ttyS0 is the kernel console. As root, the command gets a
# mount namespace of its own with /dev/null bound over each of them; the
# tests' pseudo-terminals are untouched.
shield_serial_ports() {
  if [ "$(id -u)" -ne 0 ] || ! command -v unshare >/dev/null || ! unshare -m true 2>/dev/null; then
    "$@"
    return
  fi
  unshare -m --propagation private bash -c '
    for tty in /dev/ttyS*; do
      [ -e "$tty" ] && mount --bind /dev/null "$tty"
    done
    exec "$@"' shield "$@"
}

# The Windows build: cross-compiled with mingw-w64, its test programs run by
# CTest under Wine.
run_windows_tests() {
  install_missing "${WINDOWS_PACKAGES[@]}"
  fetch_lzo_source
  echo "== Windows build (mingw-w64)"
  local start=$SECONDS status=0
  build win -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-w64.cmake" -DCMAKE_BUILD_TYPE=Release \
    -DVX_BUILD_BENCH=OFF -DVX_LZO_SOURCE="$ROOT/build/deps/lzo" "-DVX_TEST_FOLDERS=$WINDOWS_TEST_FOLDERS"
  echo "== Windows build took $((SECONDS - start)) s; its tests under Wine"
  start=$SECONDS
  trap stop_wine EXIT
  # Wine now and then fails to start a program at all (no output, gone within
  # ~10 ms; once in 395 tests): a test gets a second try, and one that fails
  # twice fails the stage. ctest's output lists each repeated test.
  (cd build/win && shield_serial_ports ctest --output-on-failure -j "$JOBS" --timeout 600 \
     --repeat until-pass:2) || status=1
  stop_wine
  trap - EXIT
  echo "== Windows tests under Wine took $((SECONDS - start)) s"
  return $status
}

run_demo() {
  install_missing "${PACKAGES[@]}"
  # The same configuration as the test command's release build (so neither
  # undoes the other's), but only the tool and the libraries it loads.
  configure release -DCMAKE_BUILD_TYPE=Release -DVX_BUILD_BENCH=ON
  cmake --build "$ROOT/build/release" -j "$JOBS" --target vx
  "$ROOT/build/release/bin/vx" demo "$@"
}

run_tests() {
  install_missing "${PACKAGES[@]}"
  install_missing "${TEST_PACKAGES[@]}" || echo "== could not install ${TEST_PACKAGES[*]}; browser checks will be skipped"
  local status=0

  # The release run includes each benchmark program once with the shortest
  # measuring time (label "bench"), and the installed package with the C example.
  echo "== release build"
  build release -DCMAKE_BUILD_TYPE=Release -DVX_BUILD_BENCH=ON
  (cd build/release && ctest --output-on-failure -j "$JOBS" --timeout 600 -LE bench) || status=1
  echo "== benchmark programs, one short run each"
  (cd build/release && ctest --output-on-failure --timeout 600 -L bench) || status=1

  echo "== AddressSanitizer + UndefinedBehaviorSanitizer build"
  build asan "${SANITIZER_FLAGS[@]}" -DVX_SANITIZE=address -DVX_BUILD_BENCH=OFF
  (cd build/asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
     ctest --output-on-failure -j "$JOBS" --timeout 900) || status=1

  echo "== ThreadSanitizer build (threaded code)"
  # Only the suites labelled "threads" run here, so only they are built; a
  # labelled suite that was not built would be missing from the count.
  build_target tsan threaded_suites "${SANITIZER_FLAGS[@]}" -DVX_SANITIZE=thread -DVX_BUILD_BENCH=OFF
  local labelled built
  labelled=$(cd build/release && ctest -N -L threads | sed -n 's/^Total Tests: //p')
  built=$(cd build/tsan && ctest -N -L threads | sed -n 's/^Total Tests: //p')
  if [ "$labelled" != "$built" ]; then
    echo "== ThreadSanitizer build has $built threaded tests, the release build $labelled:" \
         "name the suite with vx_threaded_suite in its tests/ CMakeLists.txt" >&2
    status=1
  fi
  (cd build/tsan && TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
     ctest --output-on-failure -j "$JOBS" --timeout 900 -L threads) || status=1

  echo "== fuzz targets (short runs)"
  build_target fuzz fuzz_targets -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
    -DCMAKE_CXX_COMPILER=clang++ -DVX_BUILD_FUZZ=ON -DVX_BUILD_BENCH=OFF
  (cd build/fuzz && ctest --output-on-failure --timeout 600 -L fuzz) || status=1

  run_windows_tests || status=1
  return $status
}

case "${1:-}" in
  demo) shift; run_demo "$@" ;;
  test) run_tests ;;
  windows) run_windows_tests ;;
  *) echo "usage: scripts/run.sh demo|test|windows" >&2; exit 2 ;;
esac
