# The test suites as scripts/test.sh builds and runs them; sourced, not run. Expects `root` (the
# repository) to be set. Extra arguments of the run_* functions go to ctest.

# Most tests wait on servers, child processes or time-outs more than they compute: twice as many
# at once as there are cores keeps the cores busy. The thread sanitizer slows threads down so much
# that its run keeps to one test a core.
suite_cores=$(nproc)

# Line tables are all the debug information the checks need (backtraces, sanitizer reports).
build() { "$root/scripts/build.sh" "$1" -DDEBUG_INFO=lines; }

# The release build and the link forwarder's Windows x64 build, made with the README's own
# command; a test of the release build runs it under Wine.
build_release() {
  build release
  (
    cd "$root"
    cmake -G Ninja -S urlforwarder -B build/mingw -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake >/dev/null
    cmake --build build/mingw
  )
}

run_release_tests() {
  (cd "$root/build/release" && ctest --output-on-failure -j $((suite_cores * 2)) "$@")
}

# The thread sanitizer build holds the threaded tests only.
run_tsan_tests() {
  [ -n "$(cd "$root/build/tsan" && ctest -N -L threaded | grep 'Test *#')" ] || return 0
  (cd "$root/build/tsan" && TSAN_OPTIONS=halt_on_error=1 ctest --output-on-failure -j "$suite_cores" -L threaded "$@")
}
