#!/usr/bin/env bash
# Builds and runs every benchmark; each reports its figures against a peer measured in the same run.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" release
# The benchmarks that stand up a launcher read the development deployment settings, as the tests do.
export CORVESSA_DEPLOYMENT=${CORVESSA_DEPLOYMENT:-$root/config/deployment.sample.json}
# A failing benchmark is reported and the others still run; the exit status tells.
failed=()
for script in "$root"/bench/*.sh; do
  [ -e "$script" ] || continue
  echo "== $(basename "$script")"
  bash "$script" "$root/build/release" || failed+=("$(basename "$script")")
done
for b in "$root"/build/release/bench/*_bench; do
  [ -x "$b" ] || continue
  echo "== $(basename "$b")"
  "$b" || failed+=("$(basename "$b")")
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "failed: ${failed[*]}" >&2
  exit 1
fi
