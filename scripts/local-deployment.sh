#!/usr/bin/env bash
# A local deployment of the launcher's servers on this machine, for a person or a scripted walk.
#
#   scripts/local-deployment.sh start <work folder> [build folder]
#     Publishes two sample editions (Tavrin and Quenly, version 1.0 each) with the patch builder,
#     packs each edition's package, writes the launcher's version file and a signed stand-in
#     installer, serves all of it with nginx over HTTPS on 127.0.0.1 (a CA made for this run),
#     starts the account-service stand-in with a demo user, and writes <work folder>/deployment.json
#     (renamed into place last: once it exists, everything answers). Runs until SIGINT or SIGTERM,
#     then stops everything it started. The work folder is kept for inspection.
#
#   scripts/local-deployment.sh publish <work folder> <edition> <version> [build folder]
#     While a deployment runs: publishes a newer version of an edition, builds the patch from the
#     version before it and repacks the edition's package.
#
# Demo user: demo@example.com, password "demo". The launcher's version file holds the version
# of this source tree's launcher (LAUNCHER_WEB_VERSION overrides it, e.g. to offer a newer one).
# Build folder: build/release by default, already built.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/lib/serve.sh"

editions=(Tavrin Quenly)
# Each edition's executable has a name of its own: its desktop shortcut shows it, and the link
# forwarder finds the editions by these names.
executable_name() { echo "Corvessa $1"; }
first_version=1.0
installer_name=corvessa-launcher-setup.sh

usage() {
  sed -n '4,16p' "$0" >&2
  exit 2
}

need_program() {
  [ -x "$1" ] || { echo "not built: $1 (run scripts/build.sh release)" >&2; exit 2; }
}

# publish_version <work> <build> <edition> <version>
publish_version() {
  local work=$1 build=$2 edition=$3 version=$4
  need_program "$build/examples/deployment_publisher"
  CORVESSA_DEPLOYMENT=$work/secrets.json \
    "$build/examples/deployment_publisher" "$work/publishers/$edition" "$edition" "$version" \
    "$(executable_name "$edition")" > /dev/null
  echo "published $edition $version"
}

start() {
  local work=$1 build=$2
  need_program "$build/examples/deployment_publisher"
  need_program "$build/tests/account-service"
  mkdir -p "$work"
  work=$(cd "$work" && pwd)
  if [ -n "$(ls -A "$work")" ] && [ ! -f "$work/.local-deployment" ]; then
    echo "$work is not empty and holds no earlier local deployment; name an empty or new folder" >&2
    exit 2
  fi
  find "$work" -mindepth 1 -delete
  touch "$work/.local-deployment"

  nginx_pid= account_pid=
  trap 'stop_process "$account_pid"; stop_process "$nginx_pid"' EXIT
  trap 'exit 0' INT TERM

  # The product secrets the publisher and the launcher share (the development sample's).
  cp "$root/config/deployment.sample.json" "$work/secrets.json"

  local tls=$work/tls keys=$work/keys www=$work/www
  make_run_ca "$tls"
  mkdir -p "$keys" "$www/launcher" "$work/account"

  for edition in "${editions[@]}"; do
    publish_version "$work" "$build" "$edition" "$first_version"
    ln -s "$work/publishers/$edition/PatchOutput" "$www/$edition"
  done

  # The self-update: version file, stand-in installer and its detached Ed25519 signature made
  # with a key pair of this run (the private key stays outside the served folder).
  local launcher_version
  launcher_version=${LAUNCHER_WEB_VERSION:-$(sed -n 's/^project([^ ]* VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")}
  printf '%s\n' "$launcher_version" > "$www/launcher/version.txt"
  printf '#!/bin/sh\necho "launcher installer started in $(pwd)" >> "%s"\n' "$work/installer-started.log" \
    > "$www/launcher/$installer_name"
  openssl genpkey -algorithm ed25519 -out "$keys/installer.key" 2>/dev/null
  openssl pkey -in "$keys/installer.key" -pubout -out "$keys/installer.pub"
  openssl pkeyutl -sign -rawin -inkey "$keys/installer.key" -in "$www/launcher/$installer_name" \
    -out "$www/launcher/$installer_name.sig"

  local port account_port
  port=$(free_port)
  start_nginx "$work/nginx" "$port" "$www" "$tls"

  printf '{"users": [{"email": "demo@example.com", "password": "demo", "displayName": "Demo User"}]}\n' \
    > "$work/account/users.json"
  account_port=$(free_port)
  "$build/tests/account-service" --port "$account_port" --cert "$tls/server.pem" --key "$tls/server.key" \
    --users "$work/account/users.json" --deployment "$work/secrets.json" > "$work/account/service.log" 2>&1 &
  account_pid=$!
  wait_for_port "$account_port" "$account_pid" "$work/account/service.log"

  python3 - "$work" "$port" "$account_port" "$installer_name" "${editions[@]}" <<'PY'
import json, os, sys
work, port, account_port, installer, *editions = sys.argv[1:]
base = f"https://127.0.0.1:{port}/"
with open(os.path.join(work, "secrets.json")) as f:
    config = json.load(f)
with open(os.path.join(work, "keys", "installer.pub")) as f:
    public_key = "".join(line.strip() for line in f if not line.startswith("-----"))
first = editions[0]
config.update({
    "accountBaseUrl": f"https://127.0.0.1:{account_port}/",
    "patchListUrl": f"{base}{first}/patchlist.txt",
    "patchBaseUrl": f"{base}{first}/",
    "installBaseUrl": f"{base}{first}/",
    "launcherVersionUrl": f"{base}launcher/version.txt",
    "launcherInstallerUrl": f"{base}launcher/{installer}",
    "launcherInstallerFileName": installer,
    "launcherInstallerPublicKey": public_key,
    "caFile": os.path.join(work, "tls", "ca.pem"),
})
for number, edition in enumerate(editions, 1):
    config.update({
        f"edition{number}Name": edition,
        f"edition{number}PatchListUrl": f"{base}{edition}/patchlist.txt",
        f"edition{number}PatchBaseUrl": f"{base}{edition}/",
        f"edition{number}PackageBaseUrl": f"{base}{edition}/package/",
        f"edition{number}ExecutableName": f"Corvessa {edition}",  # as executable_name gives
    })
partial = os.path.join(work, "deployment.json.partial")
with open(partial, "w") as f:
    json.dump(config, f, indent=2)
    f.write("\n")
os.replace(partial, os.path.join(work, "deployment.json"))
PY

  cat <<INFO
Local deployment running (stop with Ctrl-C):
  settings:        $work/deployment.json   (CORVESSA_DEPLOYMENT=$work/deployment.json)
  files over TLS:  https://127.0.0.1:$port/   (CA: $tls/ca.pem)
  account service: https://127.0.0.1:$account_port/   (sign in as demo@example.com, password demo)
  editions:        ${editions[*]} at $first_version; publish a newer one with
                   $0 publish $work <edition> <version>
INFO
  while :; do
    sleep 1 &
    wait $! || true
    kill -0 "$nginx_pid" 2>/dev/null || { echo "nginx ended" >&2; exit 1; }
    kill -0 "$account_pid" 2>/dev/null || { echo "the account service ended" >&2; exit 1; }
  done
}

command=${1:-}
case "$command" in
  start)
    [ $# -ge 2 ] || usage
    start "$2" "${3:-$root/build/release}"
    ;;
  publish)
    [ $# -ge 4 ] || usage
    work=$(cd "$2" && pwd)
    [ -f "$work/deployment.json" ] || { echo "no local deployment in $work" >&2; exit 2; }
    publish_version "$work" "${5:-$root/build/release}" "$3" "$4"
    ;;
  *) usage ;;
esac
