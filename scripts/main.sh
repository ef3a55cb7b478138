#!/usr/bin/env bash
# Installs what is needed, builds, and runs the launcher's main job against a local default.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" release
export CORVESSA_DEPLOYMENT=${CORVESSA_DEPLOYMENT:-$root/config/deployment.sample.json}
"$root/build/release/player/launcher" "$@"
