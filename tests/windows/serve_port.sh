# Sourced by the scripts that serve a rack on this machine for
# trelvik-rack.exe to reach.
# serve_port LOG PID: the port the server's first line names (the kernel
# picks it), once it is there.
serve_port() {
  local port=""
  for _ in $(seq 300); do
    port=$(grep -o 'on 127\.0\.0\.1:[0-9]*' "$1" | head -1 | cut -d: -f2)
    [ -n "$port" ] && break
    kill -0 "$2" 2>/dev/null || break
    sleep 0.1
  done
  [ -n "$port" ] || { cat "$1" >&2; echo "trelvik-rack serve did not start" >&2; exit 1; }
  echo "$port"
}
