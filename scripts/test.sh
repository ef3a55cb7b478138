#!/usr/bin/env bash
# Installs what is needed, builds, and runs the whole test suite: the release build (with the
# link forwarder's Windows build run under Wine), the address and undefined-behaviour sanitizer
# build, and the thread sanitizer build of the threaded tests, then a short fuzz run of the file
# readers.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cores=$(nproc)
# Most tests wait on servers, child processes or time-outs more than they compute: twice as many
# at once as there are cores keeps the cores busy. The thread sanitizer slows threads down so much
# that its run keeps to one test a core, for the tests that time their threads.
jobs=$(( cores * 2 ))
"$root/scripts/install-deps.sh"
# Line tables are all the debug information the checks need (backtraces, sanitizer reports).
build() { "$root/scripts/build.sh" "$1" -DDEBUG_INFO=lines; }

build release
# The link forwarder's Windows x64 build, made with the README's own command; a test of the
# release build runs it under Wine.
(
  cd "$root"
  cmake -G Ninja -S urlforwarder -B build/mingw -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake >/dev/null
  cmake --build build/mingw
)
(cd "$root/build/release" && ctest --output-on-failure -j "$jobs")

build asan
(cd "$root/build/asan" && ASAN_OPTIONS=detect_leaks=1 ctest --output-on-failure -j "$jobs" -LE 'slow|fuzz')

build tsan
if [ -n "$(cd "$root/build/tsan" && ctest -N -L threaded | grep 'Test *#')" ]; then
  (cd "$root/build/tsan" && TSAN_OPTIONS=halt_on_error=1 ctest --output-on-failure -j "$cores" -L threaded)
fi

build fuzz
# Each fuzz target runs for its set time whatever the cores, so they all run at once.
(cd "$root/build/fuzz" && ctest --output-on-failure -j 16 -L fuzz)
