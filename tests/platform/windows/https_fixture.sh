#!/bin/sh
# Loopback HTTPS servers for the WinHTTP adapter's tests under Wine, run on the
# Linux side by ctest before and after those tests.
#   https_fixture.sh start DIR   makes a CA and three servers, writes DIR/ca.pem
#                                and DIR/<server>.port
#   https_fixture.sh stop DIR    stops them
# The certificate of "trusted" and "recorder" (for "localhost" only) is signed
# by the per-run CA, which the tests add to the Wine prefix's root store;
# "untrusted" has a self-signed one that nobody trusts. "trusted" and
# "untrusted" answer GET /<name>/... with the file www/<name>/..., a whole HTTP
# answer written below; "recorder" takes connections of any method one after
# another, answers each with a chat answer and appends the request it got to
# DIR/recorder.log.
set -eu
action=$1
dir=$2
openssl=${OPENSSL:-openssl}

stop() {
  for name in trusted untrusted recorder recorder-input; do
    if [ -f "$dir/$name.pid" ]; then
      kill "$(cat "$dir/$name.pid")" 2>/dev/null || true
      rm -f "$dir/$name.pid"
    fi
  done
}

# answer FILE STATUS EXTRA-HEADERS BODY [CONTENT-LENGTH]
answer() {
  mkdir -p "$(dirname "$dir/www/$1")"
  length=${5:-$(printf '%s' "$4" | wc -c)}
  printf 'HTTP/1.1 %s\r\n%bContent-Type: application/json\r\nContent-Length: %s\r\n\r\n%s' \
    "$2" "$3" "$length" "$4" > "$dir/www/$1"
}

# serve NAME CERT KEY: starts a server and waits for its port.
serve() {
  (cd "$dir/www" && exec "$openssl" s_server -HTTP -accept 127.0.0.1:0 -cert "$2" -key "$3" \
    </dev/null >"$dir/$1.log" 2>&1) &
  echo $! > "$dir/$1.pid"
  wait_for_port "$1"
}

wait_for_port() {
  for _ in $(seq 300); do
    port=$(sed -n 's/^ACCEPT 127\.0\.0\.1:\([0-9][0-9]*\)$/\1/p' "$dir/$1.log" 2>/dev/null || true)
    if [ -n "$port" ]; then
      echo "$port" > "$dir/$1.port"
      return 0
    fi
    sleep 0.1
  done
  echo "the $1 HTTPS server did not start:" >&2
  cat "$dir/$1.log" >&2
  return 1
}

# record NAME ANSWER: a server that takes one connection after another, writes
# what each client sent into DIR/NAME.log and answers it with ANSWER once its
# request line is in. (Wine drops application data that arrives with the end
# of the handshake, so the answer must not come first.) The server reads its
# answers from a pipe, so a test run again, or ctest --repeat, finds it still
# answering.
record() {
  mkfifo "$dir/$1.in"
  "$openssl" s_server -accept 127.0.0.1:0 -cert "$dir/server.pem" -key "$dir/server.key" \
    <"$dir/$1.in" >"$dir/$1.log" 2>&1 &
  echo $! > "$dir/$1.pid"
  # The pipe stays open between answers: at its end the server would hang up.
  (
    answered=0
    while :; do
      until [ "$(grep -c ' HTTP/1\.1' "$dir/$1.log" 2>/dev/null)" -gt "$answered" ]; do sleep 0.05; done
      answered=$((answered + 1))
      cat "$2"
    done
  ) </dev/null >"$dir/$1.in" 2>/dev/null &
  echo $! > "$dir/$1-input.pid"
  wait_for_port "$1"
}

case $action in
  stop)
    stop
    ;;
  start)
    stop
    rm -rf "$dir"
    mkdir -p "$dir/www"
    cd "$dir"
    # A name of its own each run: the prefix keeps earlier runs' authorities, and one
    # of the same name would be taken as the issuer and fail the signature check.
    "$openssl" req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 -subj "/CN=Quorvik loopback test CA $(od -An -N8 -tx8 /dev/urandom | tr -d ' ')" \
      -addext 'basicConstraints=critical,CA:TRUE' -addext 'keyUsage=critical,keyCertSign' \
      -keyout ca.key -out ca.pem 2>/dev/null
    printf 'subjectAltName=DNS:localhost\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' > server.ext
    "$openssl" req -new -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -subj '/CN=localhost' -keyout server.key -out server.csr 2>/dev/null
    "$openssl" x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 -extfile server.ext \
      -out server.pem 2>/dev/null
    "$openssl" req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 -subj '/CN=localhost' -addext 'subjectAltName=DNS:localhost' \
      -keyout self.key -out self.pem 2>/dev/null

    answer ok/v1/models '200 OK' '' '{"object":"list","data":[]}'
    answer unauthorized/v1/models '401 Unauthorized' '' '{"error":{}}'
    answer forbidden/v1/models '403 Forbidden' '' ''
    answer broken/v1/models '500 Internal Server Error' '' ''
    answer chat/answer '200 OK' '' '{"choices":[{"message":{"content":"  Hi\n"}}]}'
    # Announces more than it sends: the server then closes the connection.
    answer short/answer '200 OK' '' '{"choices":[' 100
    serve trusted "$dir/server.pem" "$dir/server.key"
    # Points back at a 200 of the same server, so a redirect followed would show.
    answer moved/v1/models '302 Found' "Location: https://localhost:$(cat "$dir/trusted.port")/ok/v1/models\r\n" ''
    serve untrusted "$dir/self.pem" "$dir/self.key"
    answer chat/v1/chat/completions '200 OK' '' '{"choices":[{"message":{"content":"  Hi\n"}}]}'
    record recorder "$dir/www/chat/v1/chat/completions"
    ;;
  *)
    echo "usage: $0 start|stop DIR" >&2
    exit 2
    ;;
esac
