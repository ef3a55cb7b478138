#!/usr/bin/env bash
# Installs what is needed, builds, and runs the whole test suite: the release build (with the
# link forwarder's Windows build run under Wine), the address and undefined-behaviour sanitizer
# build, and the thread sanitizer build of the threaded tests, then a short fuzz run of the file
# readers.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)
"$root/scripts/install-deps.sh"

"$root/scripts/build.sh" release
# The link forwarder's Windows x64 build, made with the README's own command; a test of the
# release build runs it under Wine.
(
  cd "$root"
  cmake -G Ninja -S urlforwarder -B build/mingw -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake >/dev/null
  cmake --build build/mingw
)
(cd "$root/build/release" && ctest --output-on-failure -j "$jobs")

"$root/scripts/build.sh" asan
(cd "$root/build/asan" && ASAN_OPTIONS=detect_leaks=1 ctest --output-on-failure -j "$jobs" -LE 'slow|fuzz')

"$root/scripts/build.sh" tsan
if [ -n "$(cd "$root/build/tsan" && ctest -N -L threaded | grep 'Test *#')" ]; then
  (cd "$root/build/tsan" && TSAN_OPTIONS=halt_on_error=1 ctest --output-on-failure -j "$jobs" -L threaded)
fi

"$root/scripts/build.sh" fuzz
(cd "$root/build/fuzz" && ctest --output-on-failure -j "$jobs" -L fuzz)
