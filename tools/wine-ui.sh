# Driving Trelvik.exe in a Wine session with real X input (xdotool) and
# reading it back through Win32 (window_probe.exe). Sourced by the Windows
# end-to-end test and the screenshot script, after setting wine_run, session,
# program and probe, and a fail function that reports one problem.

# Control identifiers, from res/resource.h.
IDC_SLOT=1000 IDC_TOTAL_CHANNEL=1001 IDC_CHANNEL=1002 IDC_WRITE_AO=1003 IDC_AO_VALUE=1004
IDC_RESULT=1005 IDC_READ_AO=1006

eval "export $("$wine_run" --session "$session" --x-env)"

# The probe writes lines as Windows does, ending in CR LF.
probe() { "$wine_run" --session "$session" "$probe" "$@" | tr -d '\r'; }

# Starts the program; $dialog is then the probe's answer about its dialog.
start_program() {
  "$wine_run" --session "$session" "$program" &
  program_pid=$!
  dialog=$(probe dialog) || { fail "the dialog did not come up"; return 1; }
}

click() {
  local at
  at=$(probe centre "$1") || { fail "no control $1"; return 1; }
  # shellcheck disable=SC2086
  xdotool mousemove --sync $at click 1
}

# The rectangle "L T R B" of the window with the X focus (on the screen, as
# xwininfo gives it: xdotool's getwindowgeometry counts a child window's
# offset twice); fails while the X focus is on no window (PointerRoot, None).
x_focus_rect() {
  local window
  window=$(xdotool getwindowfocus 2>/dev/null) && [ "$window" -gt 1 ] || return 1
  x_rect "$window"
}

x_rect() { # WINDOW: its rectangle "L T R B" on the screen
  xwininfo -id "$1" 2>/dev/null | awk '
    /Absolute upper-left X:/ { x = $NF } /Absolute upper-left Y:/ { y = $NF }
    /Width:/ { w = $NF } /Height:/ { h = $NF }
    END { if (w != "") print x, y, x + w, y + h; else exit 1 }'
}

# Gives the X focus to the X window with the rectangle "L T R B", if one is
# shown: for when Wine brought a window to the front but the X focus it
# would move there never came.
x_focus_window_at() {
  local window
  for window in $(xdotool search --onlyvisible --name '' 2>/dev/null); do
    if [ "$(x_rect "$window")" = "$1" ]; then
      xdotool windowfocus "$window" 2>/dev/null || true
      return
    fi
  done
}

# Keys go to the window with the X focus, which Wine moves there some time
# after Win32 has brought a window to the front: keys are sent once the X
# focus is on the window in front (the same rectangle), within 10 s. Under
# load Wine's move of the focus is sometimes lost: after 2 s, and again after
# 6 s, the focus is given to that window directly.
keys() {
  local front i left top right
  front=$(probe foreground) || { fail "no window in front for the keys $*"; return 1; }
  for ((i = 0; i < 500; i++)); do
    [ "$(x_focus_rect)" = "$front" ] && break
    if [ "$i" -eq 100 ] || [ "$i" -eq 300 ]; then x_focus_window_at "$front"; fi
    sleep 0.02
  done
  [ "$(x_focus_rect)" = "$front" ] || fail "the X focus never reached the window in front ($front; it is on $(x_focus_rect || echo no window))"
  xdotool "$@"
}

fill() {
  click "$1"
  probe wait-focus "$1" || fail "a click on control $1 did not give it the focus (probe status $?)"
  keys key End type "$2"
  probe wait-text "$1" "$2" || fail "control $1 does not show what was typed"
}

# A click on a button; it is done once the button has the focus, which it
# takes on the press.
press() {
  click "$1"
  probe wait-focus "$1" >/dev/null 2>&1 || true
}

# Escape ends the program; fails unless it exits with status 0.
end_with_escape() {
  keys key Escape
  local status=0
  wait "$program_pid" || status=$?
  [ "$status" -eq 0 ] || fail "$1: Escape ended the program with status $status"
}
