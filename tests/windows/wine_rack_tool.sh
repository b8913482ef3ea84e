#!/usr/bin/env bash
# trelvik-rack for the end-to-end scripts of tests/e2e, with serve run by
# trelvik-rack.exe under Wine and every other command by this machine's
# trelvik-rack: the Linux program then works against the Windows server.
#   wine_rack_tool.sh COMMAND [ARG...], with WINE_RUN (tools/wine-run),
#   WINE_SESSION, RACK_EXE and LINUX_RACK in the environment.
# The Windows server's memory is the prefix's, not XDG_STATE_HOME's: it is
# reset to factory settings at the first serve for each XDG_STATE_HOME, as a
# fresh state directory would be.
set -euo pipefail
if [ "${1:-}" != serve ]; then
  exec "$LINUX_RACK" "$@"
fi
marker=${XDG_STATE_HOME:?}/windows-memory-reset
if [ ! -e "$marker" ]; then
  "$WINE_RUN" --session "$WINE_SESSION" "$RACK_EXE" reset
  touch "$marker"
fi
WINE_RUN_DIRECT=1 WINE_RUN_TIMEOUT=${WINE_RUN_TIMEOUT:-300} exec "$WINE_RUN" --session "$WINE_SESSION" "$RACK_EXE" "$@"
