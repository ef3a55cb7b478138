#!/usr/bin/env bash
# Runs the try-out's scripted walk (scripts/main.sh) through the launcher in a real window under
# Xvfb, against its own local deployment, and checks that every step saved a screenshot a person
# can open (the walk itself fails when a step shows the same screen as the one before, or when
# Play does not start the edition). First, that the try-out builds only the programs it runs.
# Usage: MainWalk_test.sh <build folder>
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/main-walk-test-XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() { echo "FAILED: $*" >&2; exit 1; }

# A cmake stand-in records the build command and stops the try-out there.
mkdir -p "$work/bin"
cat > "$work/bin/cmake" <<'SH'
#!/bin/sh
case " $* " in *" --build "*) echo "$*" > "$BUILD_COMMAND"; exit 3 ;; esac
SH
chmod +x "$work/bin/cmake"
BUILD_COMMAND=$work/build-command PATH="$work/bin:$PATH" env -u DISPLAY -u WAYLAND_DISPLAY \
  "$root/scripts/main.sh" --work "$work/built" > "$work/build.log" 2>&1 && fail "the try-out went on without its build"
[ -f "$work/build-command" ] || { cat "$work/build.log" >&2; fail "the try-out did not build"; }
built=$(sed -n 's/.* --target //p' "$work/build-command")
[ "$built" = "launcher account-service deployment_publisher launcher-walk" ] \
  || fail "the try-out builds '$built' (from: $(cat "$work/build-command"))"

env -u DISPLAY -u WAYLAND_DISPLAY "$root/scripts/main.sh" --build "$build" --work "$work/job" --shots "$work/shots" \
  > "$work/out.log" 2>&1 || { cat "$work/out.log" >&2; fail "the walk did not finish"; }

for step in 01-sign-in 03-main-window 04-installing 05-installed 06-update-available 07-updating 08-updated \
            09-language-de 10-language-ru 11-language-hu 12-first-tab 13-signed-out; do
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
grep -q "^Play started " "$work/out.log" || fail "the walk did not play"
# Nothing of the job keeps running.
! pgrep -f "$work/job" > /dev/null || fail "a process of the job still runs"
