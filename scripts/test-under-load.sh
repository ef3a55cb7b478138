#!/usr/bin/env bash
# Runs the release suite and the thread sanitizer suite, built as scripts/test.sh builds them,
# while CPU hogs keep the machine busy: two per processor this script may use (its CPU set, as
# nproc counts it), at the tests' own priority. A test that passes only on a quiet machine fails
# here. Both suites run; the exit status is 0 only when both passed. Extra arguments go to ctest.
#
#   bash scripts/test-under-load.sh                      # every processor
#   taskset -c 0,1 bash scripts/test-under-load.sh       # two cores, tests and hogs alike
#   bash scripts/test-under-load.sh -R Stress --repeat until-fail:10
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/lib/suites.sh"
"$root/scripts/install-deps.sh"
build_release
build tsan

hogs=()
stop_hogs() {
  ((${#hogs[@]})) || return 0
  kill "${hogs[@]}" 2>/dev/null || true
  wait "${hogs[@]}" 2>/dev/null || true
}
trap stop_hogs EXIT
trap 'exit 130' INT TERM
# A hog also ends when this script is killed outright, where no trap runs.
for _ in $(seq $((suite_cores * 2))); do
  setpriv --pdeathsig KILL sh -c 'while :; do :; done' &
  hogs+=($!)
done
echo "test-under-load: ${#hogs[@]} CPU hogs on $suite_cores processors"

status=0
run_release_tests "$@" || status=1
run_tsan_tests "$@" || status=1
exit $status
