# Shell helpers of the scripts that serve files over HTTPS on loopback; sourced, not run.

# A CA of this run only, and a server certificate for 127.0.0.1 and localhost signed by it:
# <dir>/ca.pem, ca.key, server.pem, server.key.
make_run_ca() {
  local tls=$1
  mkdir -p "$tls"
  openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=Corvessa-Run-CA \
    -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign \
    -keyout "$tls/ca.key" -out "$tls/ca.pem" 2>/dev/null
  printf 'subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\n' > "$tls/server.ext"
  openssl req -new -newkey rsa:2048 -nodes -subj /CN=localhost \
    -keyout "$tls/server.key" -out "$tls/server.csr" 2>/dev/null
  openssl x509 -req -in "$tls/server.csr" -CA "$tls/ca.pem" -CAkey "$tls/ca.key" -CAcreateserial \
    -days 1 -sha256 -extfile "$tls/server.ext" -out "$tls/server.pem" 2>/dev/null
}

# Prints a free TCP port on 127.0.0.1.
free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# Waits until 127.0.0.1:<port> accepts, while process <pid> lives; on failure prints <log>.
wait_for_port() {
  local port=$1 pid=$2 log=$3
  for _ in $(seq 200); do
    (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && return 0
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  echo "the server on port $port did not start" >&2
  [ -f "$log" ] && cat "$log" >&2
  return 1
}

# Serves <root> with nginx over HTTPS on 127.0.0.1:<port> with the certificate in <tls dir>
# (see make_run_ca); nginx keeps its files in <nginx dir>. Sets nginx_pid; returns once it listens.
# SERVE_LIMIT_RATE (nginx's limit_rate, e.g. 24k) slows each answer down; unset or 0: full speed.
start_nginx() {
  local dir=$1 port=$2 root=$3 tls=$4
  mkdir -p "$dir"
  cat > "$dir/nginx.conf" <<CONF
daemon off;
master_process off;
worker_processes 1;
$( [ "$(id -u)" = 0 ] && echo "user root;" )
error_log $dir/error.log warn;
pid $dir/nginx.pid;
events { worker_connections 64; }
http {
  default_type application/octet-stream;
  access_log off;
  client_body_temp_path $dir/body;
  proxy_temp_path $dir/proxy;
  fastcgi_temp_path $dir/fastcgi;
  uwsgi_temp_path $dir/uwsgi;
  scgi_temp_path $dir/scgi;
  server {
    listen 127.0.0.1:$port ssl;
    server_name localhost;
    ssl_certificate $tls/server.pem;
    ssl_certificate_key $tls/server.key;
    root $root;
    limit_rate ${SERVE_LIMIT_RATE:-0};
  }
}
CONF
  /usr/sbin/nginx -p "$dir" -c "$dir/nginx.conf" &
  nginx_pid=$!
  wait_for_port "$port" "$nginx_pid" "$dir/error.log"
}

# Ends a process this script started and reaps it.
stop_process() {
  local pid=$1
  [ -n "$pid" ] || return 0
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
}
