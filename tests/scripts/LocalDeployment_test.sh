#!/usr/bin/env bash
# Runs the local deployment briefly and checks over TLS, with the run's CA only, that the edition
# packages, patch lists, the launcher's version file and signed installer, and the account service
# answer; that publishing a newer version while it runs adds its patch and repacks the package;
# and that stopping it stops the servers it started.
# Usage: LocalDeployment_test.sh <build folder>
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/local-deployment-test-XXXXXX")
deployment_pid=
cleanup() {
  if [ -n "$deployment_pid" ]; then
    kill "$deployment_pid" 2>/dev/null || true
    wait "$deployment_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAILED: $*" >&2; exit 1; }

"$root/scripts/local-deployment.sh" start "$work/run" "$build" > "$work/out.log" 2>&1 &
deployment_pid=$!
for _ in $(seq 600); do
  [ -f "$work/run/deployment.json" ] && break
  kill -0 "$deployment_pid" 2>/dev/null || { cat "$work/out.log" >&2; fail "the deployment ended while starting"; }
  sleep 0.1
done
[ -f "$work/run/deployment.json" ] || { cat "$work/out.log" >&2; fail "no deployment settings after 60 s"; }

setting() { python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))[sys.argv[2]])' "$work/run/deployment.json" "$1"; }
ca=$(setting caFile)
get() { curl --silent --show-error --fail --cacert "$ca" --max-time 20 "$@"; }

# The editions' executables (which their desktop shortcuts show) have names of their own.
[ "$(setting edition1ExecutableName)" != "$(setting edition2ExecutableName)" ] || fail "both editions share one executable name"

# Every address the launcher is pointed at answers over TLS with the run's CA.
for n in 1 2; do
  edition=$(setting "edition${n}Name")
  get "$(setting "edition${n}PackageBaseUrl")package.zip" -o "$work/$edition.zip" || fail "package of $edition"
  executable=$(setting "edition${n}ExecutableName")
  bsdtar -tf "$work/$edition.zip" | grep -qx "Corvessa$edition/$executable" || fail "package of $edition lacks its executable $executable"
  get "$(setting "edition${n}PatchListUrl")" -o /dev/null || fail "patch list of $edition"
done
[ "$(get "$(setting launcherVersionUrl)")" = "$(sed -n 's/^project([^ ]* VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")" ] \
  || fail "the version file does not hold the launcher's version"
get "$(setting launcherInstallerUrl)" -o "$work/setup.sh" || fail "installer"
get "$(setting launcherInstallerUrl).sig" -o "$work/setup.sh.sig" || fail "installer signature"
printf -- '-----BEGIN PUBLIC KEY-----\n%s\n-----END PUBLIC KEY-----\n' "$(setting launcherInstallerPublicKey)" > "$work/public.pem"
openssl pkeyutl -verify -pubin -inkey "$work/public.pem" -rawin -in "$work/setup.sh" -sigfile "$work/setup.sh.sig" \
  > /dev/null || fail "the installer signature does not verify with the public key setting"
# Plain TLS checking: no CA, no answer.
curl --silent --max-time 10 -o /dev/null "$(setting launcherVersionUrl)" && fail "answered without the run's CA"

token=$(get "$(setting accountBaseUrl)oauth/token" --data-urlencode grant_type=password \
  --data-urlencode "client_id=$(setting clientId)" --data-urlencode "client_secret=$(setting clientSecret)" \
  --data-urlencode username=demo@example.com --data-urlencode password=demo) || fail "demo user sign-in"
echo "$token" | grep -q access_token || fail "no access token for the demo user"

# A newer version published while running: its patch is listed and the package holds it.
edition=$(setting edition1Name)
"$root/scripts/local-deployment.sh" publish "$work/run" "$edition" 1.1 "$build" > /dev/null || fail "publishing 1.1"
list=$(get "$(setting edition1PatchListUrl)")
echo "$list" | grep -q "1\.0.*1\.1" || fail "the patch list has no 1.0 -> 1.1 line: $list"
get "$(setting edition1PackageBaseUrl)package.zip" -o "$work/new.zip"
bsdtar -xOf "$work/new.zip" "Corvessa$edition/Data/notes.txt" | grep -q "version 1.1" || fail "the package was not repacked"
"$root/scripts/local-deployment.sh" publish "$work/run" "$edition" 1.1 "$build" 2>/dev/null && fail "republished 1.1"

# Stopping it stops what it started.
port=$(setting launcherVersionUrl | sed 's|https://127.0.0.1:\([0-9]*\)/.*|\1|')
account_port=$(setting accountBaseUrl | sed 's|https://127.0.0.1:\([0-9]*\)/.*|\1|')
kill "$deployment_pid"
wait "$deployment_pid" || true
deployment_pid=
for p in "$port" "$account_port"; do
  (exec 3<>"/dev/tcp/127.0.0.1/$p") 2>/dev/null && fail "port $p still answers after the deployment stopped"
done
echo "local deployment: all checks passed"
