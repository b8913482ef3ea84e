# Runs the program in a detached 80 x 24 tmux session on a server of its own,
# with the rack's lasting memory and the link file in a temporary directory,
# and reads its screen back. Sourced by the end-to-end tests; "$1" is the
# program. The link is the built-in rack unless the test sets LINK; RUNNER,
# when set, is the command the program runs under.
set -euo pipefail

program=$1
socket="trelvik-e2e-$$-$RANDOM"
state_dir=$(mktemp -d)
session=dialog

finish() {
    tmux -L "$socket" kill-server 2>/dev/null || true
    rm -rf "$state_dir"
}
trap finish EXIT

LINK=${LINK:-builtin}
RUNNER=${RUNNER:-}

start_program() {
    tmux -L "$socket" -f /dev/null new-session -d -x 80 -y 24 -s "$session" \
        "env XDG_STATE_HOME='$state_dir' XDG_CONFIG_HOME='$state_dir' TRELVIK_LINK='$LINK' \
        $RUNNER '$program'; echo \"exit status \$?\"; sleep 600"
}

# The screen of the program's session, or of the session named.
screen() { tmux -L "$socket" capture-pane -p -t "${1:-$session}"; }

keys() { tmux -L "$socket" send-keys -t "$session" "$@"; }

# Polls the screen (of the session named second, if any) until it shows the
# text; gives up after a bounded number of looks and prints the screen it saw.
wait_for() {
    local text=$1 target=${2:-}
    for _ in $(seq 400); do
        if screen $target | grep -qF -- "$text"; then
            return 0
        fi
        sleep 0.05
    done
    echo "the screen never showed: $text" >&2
    screen $target >&2
    return 1
}

wait_until_gone() {
    local text=$1 target=${2:-}
    for _ in $(seq 400); do
        if ! screen $target | grep -qF -- "$text"; then
            return 0
        fi
        sleep 0.05
    done
    echo "the screen kept showing: $text" >&2
    screen $target >&2
    return 1
}
