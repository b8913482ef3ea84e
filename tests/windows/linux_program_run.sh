#!/usr/bin/env bash
# This machine's program against trelvik-rack.exe serve: one of tests/e2e's
# scripts over a served rack (the commands unless named), with
# wine_rack_tool.sh as its trelvik-rack. Exits 77 (skipped) when the program
# has not been built.
#   linux_program_run.sh <trelvik> <wine_rack_tool.sh> [SCRIPT]
set -euo pipefail
[ -x "$1" ] && [ -x "${LINUX_RACK:?}" ] || { echo "no $1 or $LINUX_RACK: build this machine's preset first" >&2; exit 77; }
exec "$(dirname "$0")/../e2e/${3:-served_commands.sh}" "$1" "$2"
