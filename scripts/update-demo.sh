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

work=$(mktemp -d "${TMPDIR:-/tmp}/corvessa-demo-XXXXXX")
nginx_pid=
cleanup() {
  if [ -n "$nginx_pid" ]; then
    kill "$nginx_pid" 2>/dev/null || true
    wait "$nginx_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

# A CA of this run only, and a server certificate for 127.0.0.1 signed by it.
tls=$work/tls
mkdir -p "$tls"
openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=Corvessa-Demo-CA \
  -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign \
  -keyout "$tls/ca.key" -out "$tls/ca.pem" 2>/dev/null
printf 'subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\n' > "$tls/server.ext"
openssl req -new -newkey rsa:2048 -nodes -subj /CN=localhost \
  -keyout "$tls/server.key" -out "$tls/server.csr" 2>/dev/null
openssl x509 -req -in "$tls/server.csr" -CA "$tls/ca.pem" -CAkey "$tls/ca.key" -CAcreateserial \
  -days 1 -sha256 -extfile "$tls/server.ext" -out "$tls/server.pem" 2>/dev/null

# nginx serves the publisher's output folder, which the program fills before it updates.
served=$work/publisher/PatchOutput
mkdir -p "$served" "$work/nginx"
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
cat > "$work/nginx/nginx.conf" <<CONF
daemon off;
master_process off;
worker_processes 1;
$( [ "$(id -u)" = 0 ] && echo "user root;" )
error_log $work/nginx/error.log warn;
pid $work/nginx/nginx.pid;
events { worker_connections 64; }
http {
  default_type application/octet-stream;
  access_log off;
  client_body_temp_path $work/nginx/body;
  proxy_temp_path $work/nginx/proxy;
  fastcgi_temp_path $work/nginx/fastcgi;
  uwsgi_temp_path $work/nginx/uwsgi;
  scgi_temp_path $work/nginx/scgi;
  server {
    listen 127.0.0.1:$port ssl;
    server_name localhost;
    ssl_certificate $tls/server.pem;
    ssl_certificate_key $tls/server.key;
    root $served;
  }
}
CONF
/usr/sbin/nginx -p "$work/nginx" -c "$work/nginx/nginx.conf" &
nginx_pid=$!
for _ in $(seq 100); do
  (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break
  kill -0 "$nginx_pid" 2>/dev/null || { cat "$work/nginx/error.log" >&2; exit 1; }
  sleep 0.1
done

"$program" "$work" "https://127.0.0.1:$port/" "$tls/ca.pem" "$root/resources"
