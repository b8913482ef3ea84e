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
    where=()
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

# The dialog's controls by identifier (IDC_SLOT is slot), each found on the
# screen by its label, so that no script depends on the tab order: a button
# by its caption, a field as the first (or Nth) field after its label.
declare -A control=(
    [slot]="field:slot" [total]="field:Total Channel" [channel]="field:which is written"
    [value]="field:AO Value(float)" [result]="field:AO Value(float):2"
    [wdt_timeout]="field:WTDTimeout (0.1s)"
    [write_ao]="button:Write AO" [read_ao]="button:Read AO" [clear]="button:Clear"
    [config_wdt]="button:Config WDT" [get_wdt]="button:Get WDT Config"
    [reset_wdt]="button:Reset WDT" [refresh_wdt]="button:Refresh WTD"
    [read_poweron]="button:Read PowerOn ValueAO" [write_poweron]="button:Write PowerOn ValueAO"
    [read_safe]="button:Read Safe ValueAO" [write_safe]="button:Write Safe ValueAO")
declare -A where=()
e2e_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

# Looks every control up on the screen once per start (the dialog stays
# where it is first drawn), leaving each one's cell in where[ID], "COL ROW".
locate() {
    [ -z "${where[$1]:-}" ] || return 0
    local ids=("${!control[@]}") specs=() cell i=0
    for id in "${ids[@]}"; do specs+=("${control[$id]}"); done
    while read -r cell; do
        [ "$cell" = - ] || where[${ids[$i]}]=$cell
        i=$((i + 1))
    done < <(tmux -L "$socket" capture-pane -e -p -t "$session" |
        python3 "$e2e_dir/locate_control.py" "${specs[@]}")
    [ -n "${where[$1]:-}" ] || { echo "no control $1 on the screen" >&2; screen >&2; return 1; }
}

# A left click on the control, as the terminal reports it (SGR mouse).
click() {
    locate "$1"
    local col row
    read -r col row <<<"${where[$1]}"
    keys -l "$(printf '\033[<0;%d;%dM\033[<0;%d;%dm' $((col + 1)) $((row + 1)) $((col + 1)) $((row + 1)))"
}

# fill FIELD TEXT: the click puts the caret in the field, Home and Shift-End
# select its text, and what is typed replaces it. press BUTTON.
fill() {
    click "$1"
    keys Home S-End
    if [ -n "$2" ]; then keys -l -- "$2"; else keys BSpace; fi
}
press() { click "$1"; }
