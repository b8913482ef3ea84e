# trelvik-rack serve beside the program, for the end-to-end tests: sourced
# after tmux_session.sh, with "$2" the trelvik-rack program. The server (the
# simulated rack, or with --profile an imitation) keeps its memory in a
# directory of its own and listens on a port the kernel picks; LINK then
# names it.

rack_tool=$2
serve_dir=$(mktemp -d)
serve_pid=
serve_port=0
serve_starts=0

finish_served() {
    [ -z "$serve_pid" ] || kill "$serve_pid" 2>/dev/null || true
    finish
    rm -rf "$serve_dir"
}
trap finish_served EXIT

# Starts the server (on the port of the last one, once there was one) and
# waits until it says where it listens.
start_serve() {
    serve_starts=$((serve_starts + 1))
    serve_log="$serve_dir/serve.$serve_starts.log"
    XDG_STATE_HOME="$serve_dir" "$rack_tool" serve --listen "127.0.0.1:$serve_port" "$@" \
        2>"$serve_log" &
    serve_pid=$!
    for _ in $(seq 400); do
        if grep -qE "serving .* on 127\.0\.0\.1:" "$serve_log"; then
            serve_port=$(grep -o "on 127.0.0.1:[0-9]*" "$serve_log" | head -1 | cut -d: -f2)
            LINK="tcp:127.0.0.1:$serve_port"
            return 0
        fi
        sleep 0.05
    done
    echo "trelvik-rack serve did not start:" >&2
    cat "$serve_log" >&2
    return 1
}

stop_serve() {
    kill "$serve_pid"
    wait "$serve_pid" || true
    serve_pid=
}

kill_serve() {
    kill -KILL "$serve_pid"
    wait "$serve_pid" 2>/dev/null || true
    serve_pid=
}

show_served() { XDG_STATE_HOME="$serve_dir" "$rack_tool" show --link "$LINK"; }

# Polls trelvik-rack show over the link until it shows the text.
wait_for_served() {
    local text=$1
    for _ in $(seq 400); do
        if show_served 2>/dev/null | grep -qF -- "$text"; then
            return 0
        fi
        sleep 0.05
    done
    echo "the served rack never showed: $text" >&2
    show_served >&2 || true
    return 1
}

restart_program() {
    tmux -L "$socket" kill-session -t "$session" 2>/dev/null || true
    start_program
    wait_for "Read PowerOn ValueAO"
}

# Reads into the result field anew: what it showed before is wiped first, so
# that a wait for the result cannot be met by an earlier one.
read_result() {
    fill result "-"
    wait_until_gone "$2"
    press "$1"
    wait_for "$2"
}

# The form as one command needs it: slot, total channels, channel.
address() { fill slot "$1"; fill total "$2"; fill channel "$3"; }

# Waits for an error box with the text and closes it.
expect_error() {
    wait_for "$1"
    keys Enter
    wait_until_gone "$1"
}
