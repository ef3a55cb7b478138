#!/usr/bin/env bash
# Configures and builds one configuration: release (default), asan, tsan (the threaded tests only)
# or fuzz (the fuzz targets only).
# Usage: scripts/build.sh [release|asan|tsan|fuzz] [extra cmake arguments...]
# BUILD_TARGETS (names separated by spaces) builds only those targets.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
kind=${1:-release}
shift || true
args=(-G Ninja -S "$root" -B "$root/build/$kind")
targets=()
case "$kind" in
  release) args+=(-DCMAKE_BUILD_TYPE=RelWithDebInfo) ;;
  asan)    args+=(-DCMAKE_BUILD_TYPE=Debug -DSANITIZE=address,undefined -DBUILD_BENCHMARKS=OFF) ;;
  tsan)    args+=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DSANITIZE=thread -DBUILD_BENCHMARKS=OFF
                  "-DTEST_LABEL_FILTER=threaded")
           targets=(--target test_programs) ;;
  fuzz)    args+=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
                  -DSANITIZE=fuzzer-no-link,address,undefined -DBUILD_FUZZERS=ON -DBUILD_BENCHMARKS=OFF
                  "-DTEST_LABEL_FILTER=fuzz")
           targets=(--target fuzzers) ;;
  *) echo "unknown build kind: $kind" >&2; exit 2 ;;
esac
[ -z "${BUILD_TARGETS:-}" ] || read -r -a targets <<< "--target $BUILD_TARGETS"
cmake "${args[@]}" "$@" >/dev/null
cmake --build "$root/build/$kind" "${targets[@]}"
