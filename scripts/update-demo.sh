#!/usr/bin/env bash
# Runs the update path end to end on the embedded sample edition: publishes its versions and
# patches, serves them with nginx over HTTPS on loopback (a private CA made here, just for this
# run), installs the oldest version and updates it to the newest, then checks the result.
# Usage: scripts/update-demo.sh [build folder]   (default: build/release, already built)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/release}
program=$build/examples/update_roundtrip
[ -x "$program" ] || { echo "not built: $program (run scripts/build.sh release)" >&2; exit 2; }
export CORVESSA_DEPLOYMENT=${CORVESSA_DEPLOYMENT:-$root/config/deployment.sample.json}

. "$root/scripts/lib/serve.sh"

work=$(mktemp -d "${TMPDIR:-/tmp}/corvessa-demo-XXXXXX")
nginx_pid=
cleanup() {
  stop_process "$nginx_pid"
  rm -rf "$work"
}
trap cleanup EXIT

tls=$work/tls
make_run_ca "$tls"
# nginx serves the publisher's output folder, which the program fills before it updates.
served=$work/publisher/PatchOutput
mkdir -p "$served"
port=$(free_port)
start_nginx "$work/nginx" "$port" "$served" "$tls"

"$program" "$work" "https://127.0.0.1:$port/" "$tls/ca.pem" "$root/resources"
