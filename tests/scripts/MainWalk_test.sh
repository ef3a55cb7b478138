#!/usr/bin/env bash
# Runs the main job's scripted walk through the launcher in a real window under Xvfb, against its
# own local deployment, and checks that every step saved a screenshot a person can open.
# Usage: MainWalk_test.sh <build folder>
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/main-walk-test-XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() { echo "FAILED: $*" >&2; exit 1; }

env -u DISPLAY -u WAYLAND_DISPLAY "$root/scripts/main.sh" --build "$build" --work "$work/job" --shots "$work/shots" \
  > "$work/out.log" 2>&1 || { cat "$work/out.log" >&2; fail "the walk did not finish"; }

for step in 01-sign-in 03-main-window 05-installed 06-update-available 08-updated 09-language-de 10-language-ru \
            11-language-hu 12-first-tab 13-signed-out; do
  shot=$work/shots/$step.png
  [ -s "$shot" ] || { cat "$work/out.log" >&2; fail "no screenshot $step"; }
  # A whole window, not a blank one: PNG of 960 x 720 with more than the backdrop in it.
  python3 - "$shot" <<'PY' || fail "$step is not a 960 x 720 picture"
import struct, sys
data = open(sys.argv[1], 'rb').read()
assert data[:8] == b'\x89PNG\r\n\x1a\n'
width, height = struct.unpack('>II', data[16:24])
assert (width, height) == (960, 720), (width, height)
assert len(data) > 10000, len(data)
PY
done
# Nothing of the job keeps running.
! pgrep -f "$work/job" > /dev/null || fail "a process of the job still runs"
