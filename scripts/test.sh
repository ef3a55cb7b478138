#!/usr/bin/env bash
# Installs what is needed, builds, and runs the whole test suite: the release build (with the
# link forwarder's Windows build run under Wine), the address and undefined-behaviour sanitizer
# build, and the thread sanitizer build of the threaded tests, then a short fuzz run of the file
# readers. scripts/test-under-load.sh runs the release and thread sanitizer suites on a busy
# machine.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/lib/suites.sh"
"$root/scripts/install-deps.sh"

build_release
run_release_tests

build asan
(cd "$root/build/asan" && ASAN_OPTIONS=detect_leaks=1 ctest --output-on-failure -j $((suite_cores * 2)) -LE 'slow|fuzz')

build tsan
run_tsan_tests

build fuzz
# Each fuzz target runs for its set time whatever the cores, so they all run at once.
(cd "$root/build/fuzz" && ctest --output-on-failure -j 16 -L fuzz)
