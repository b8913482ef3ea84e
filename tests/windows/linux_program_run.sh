#!/usr/bin/env bash
# This machine's program against trelvik-rack.exe serve: tests/e2e's script
# of the commands over a served rack, with wine_rack_tool.sh as its
# trelvik-rack. Exits 77 (skipped) when the program has not been built.
#   linux_program_run.sh <trelvik> <wine_rack_tool.sh>
set -euo pipefail
[ -x "$1" ] && [ -x "${LINUX_RACK:?}" ] || { echo "no $1 or $LINUX_RACK: build this machine's preset first" >&2; exit 77; }
exec "$(dirname "$0")/../e2e/served_commands.sh" "$1" "$2"
