#!/usr/bin/env bash
# trelvik-rack loopcheck as a technician runs it, in a terminal against a
# served rack: readings typed at each prompt (one mistyped), a point out of
# tolerance as found, an as-left round after the adjustment, and the output
# put back to what it was.
source "$(dirname "$0")/tmux_session.sh"
source "$(dirname "$0")/served_rack.sh"

start_serve
work=$(mktemp -d)
trap 'rm -rf "$work"; finish_served' EXIT
"$rack_tool" set 3.1 output 4.5 --link "$LINK"

tmux -L "$socket" -f /dev/null new-session -d -x 100 -y 40 -s "$session" \
    "env XDG_STATE_HOME='$state_dir' XDG_CONFIG_HOME='$state_dir' '$rack_tool' loopcheck 3.1 \
    --points 0,50,100 --link '$LINK' --csv '$work/l.csv' --report '$work/l.html'; \
    echo \"exit status \$?\"; sleep 600"

answer() { wait_for "$1"; keys -l "$2"; keys Enter; }
answer "Technician's name:" "J. Smith"
answer "Tag of 3.1:" "TT-7"
answer "Description of 3.1:" "Trim valve"
answer "0 % = 0 V written" "0.01"
answer "50 % = 5 V written" "5,2"
wait_for "not a number: 5,2"
keys -l "5.2"; keys Enter
answer "100 % = 10 V written" "10"
wait_for "50 %          5 V: read 5.2, error +2.000 % of span: FAIL"
answer "an as-left round? [y/N]" "y"
wait_for "TT-7, as left:"
answer "0 % = 0 V written" "0"
# The prompt for 50 % comes a second time now; the first is on the screen above.
for _ in $(seq 400); do
    [ "$(screen | grep -cF "50 % = 5 V written")" -ge 3 ] && break
    sleep 0.05
done
keys -l "5.01"; keys Enter
for _ in $(seq 400); do
    [ "$(screen | grep -cF "100 % = 10 V written")" -ge 2 ] && break
    sleep 0.05
done
keys -l "9.99"; keys Enter
wait_for "TT-7: PASS; output restored to 4.5 V"
wait_for "exit status 0"

rows=$(grep -c '^' "$work/l.csv")
[ "$rows" -eq 7 ] || { echo "expected 6 readings and a header, got $rows rows" >&2; cat "$work/l.csv" >&2; exit 1; }
grep -q ',J. Smith,3,1,TT-7,Trim valve,as found,50.0,5,V,5.2,2.000,0.500,FAIL$' "$work/l.csv"
grep -q ',as left,50.0,5,V,5.01,0.100,0.500,PASS$' "$work/l.csv"
grep -q 'restored to 4.5 V' "$work/l.html"
[ "$("$rack_tool" get 3.1 output --link "$LINK")" = "4.5 V" ]
echo "loop check interactive: ok"
