#!/usr/bin/env bash
# Try the launcher: the launcher on a local deployment of its servers, ready to use at once.
#
#   scripts/main.sh [--no-build] [--walk] [--shots DIR] [--build DIR] [--work DIR]
#
# Installs what is needed and builds the few programs it runs (unless --no-build), then starts
# the local deployment (scripts/local-deployment.sh: nginx over HTTPS with a CA made for the run,
# two sample editions with their packages and patches, the launcher's signed installer, the
# account-service stand-in) in build/main-job/, and then:
#   - with a display (and without --walk): opens the launcher in its window. Sign in as
#     demo@example.com with the password demo. When the window closes it offers to open the
#     launcher again (the deployment keeps running); otherwise everything stops.
#   - without a display, or with --walk: runs the launcher under Xvfb through a scripted walk
#     (sign in, install an edition, publish a newer version, update it, switch the language,
#     sign out, sign in again and play), saving a screenshot of each step into
#     build/main-job/screenshots (or DIR), and ends with the walk's result.
# Play starts the edition's stand-in, which tells in the terminal that it started and appends
# the same to build/main-job/edition-started.log.
# --build names a build folder already built (default build/release; implies --no-build), --work
# the job's folder (default build/main-job).
# The launcher keeps its per-user files (remembered sign-in, preferences, installed editions,
# desktop links) inside build/main-job/, never in the person's own folders. The update path alone
# stays available as scripts/update-demo.sh.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build/release
work=$root/build/main-job
shots=
do_build=1 walk=0
while [ $# -gt 0 ]; do
  case "$1" in
    --no-build) do_build=0 ;;
    --walk) walk=1 ;;
    --shots) shots=$2; shift ;;
    --build) build=$(cd "$2" && pwd); do_build=0; shift ;;
    --work) mkdir -p "$2"; work=$(cd "$2" && pwd); shift ;;
    *) sed -n '4,23p' "$0" >&2; exit 2 ;;
  esac
  shift
done
[ -n "${DISPLAY:-}" ] || walk=1
shots=${shots:-$work/screenshots}

if [ "$do_build" = 1 ]; then
  "$root/scripts/install-deps.sh"
  # Only what runs here: the launcher, the account-service stand-in, the publisher of the local
  # deployment and, for the walk, the walk itself.
  targets="launcher account-service deployment_publisher"
  [ "$walk" = 0 ] || targets+=" launcher-walk"
  BUILD_TARGETS=$targets "$root/scripts/build.sh" release
fi

deployment=$work/deployment
user=$work/user
mkdir -p "$work"
rm -rf "$user"
mkdir -p "$user/data" "$user/cache" "$user/state" "$user/config" "$user/Desktop"

deployment_pid=
cleanup() {
  if [ -n "$deployment_pid" ]; then
    kill "$deployment_pid" 2>/dev/null || true
    wait "$deployment_pid" 2>/dev/null || true
  fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM

rm -f "$deployment/deployment.json"
# The sample packages are small: served at full speed on loopback their progress would not show.
SERVE_LIMIT_RATE=${SERVE_LIMIT_RATE:-24k} \
  "$root/scripts/local-deployment.sh" start "$deployment" "$build" > "$work/deployment.log" 2>&1 &
deployment_pid=$!
for _ in $(seq 600); do
  [ -f "$deployment/deployment.json" ] && break
  kill -0 "$deployment_pid" 2>/dev/null || { cat "$work/deployment.log" >&2; exit 1; }
  sleep 0.1
done
[ -f "$deployment/deployment.json" ] || { cat "$work/deployment.log" >&2; echo "the deployment did not start" >&2; exit 1; }
cat "$work/deployment.log"

export CORVESSA_DEPLOYMENT=$deployment/deployment.json
export XDG_DATA_HOME=$user/data XDG_CACHE_HOME=$user/cache XDG_STATE_HOME=$user/state
printf 'XDG_DESKTOP_DIR="%s"\n' "$user/Desktop" > "$user/config/user-dirs.dirs"
export XDG_CONFIG_HOME=$user/config
# The editions' stand-ins tell here that they started.
export CORVESSA_EDITION_RECORD=$work/edition-started.log
rm -f "$CORVESSA_EDITION_RECORD"
# Editions are installed beside the launcher's data folder.
data=$user/launcher/data

if [ "$walk" = 0 ]; then
  echo "Opening the launcher. Sign in as demo@example.com with the password demo."
  echo "Publish a newer edition meanwhile with: $root/scripts/local-deployment.sh publish $deployment Quenly 1.1"
  while :; do
    "$build/launcher/launcher" --data-folder "$data" || echo "the launcher ended with status $?"
    # The deployment keeps running, so a newer version published meanwhile shows at the next start.
    [ -t 0 ] || break
    read -r -p "Open the launcher again (y/N)? " answer || break
    case "$answer" in y|Y|yes) ;; *) break ;; esac
  done
  exit 0
fi

second=$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["edition2Name"])' "$CORVESSA_DEPLOYMENT")
rm -rf "$shots"
mkdir -p "$shots"
echo "No display (or --walk): the scripted walk runs under Xvfb."
LIBGL_ALWAYS_SOFTWARE=1 xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp" \
  "$build/tests/launcher-walk" --shots "$shots" --data-folder "$data" \
  --publish "'$root/scripts/local-deployment.sh' publish '$deployment' '$second' 1.1 '$build' > /dev/null"
echo "The walk's screenshots are in $shots"
