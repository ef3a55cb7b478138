#!/usr/bin/env bash
# Installs what is needed, builds, and runs the main job: until the launcher's screens exist,
# the update path end to end on the embedded sample edition (scripts/update-demo.sh).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" release
export CORVESSA_DEPLOYMENT=${CORVESSA_DEPLOYMENT:-$root/config/deployment.sample.json}
"$root/scripts/update-demo.sh" "$root/build/release"
