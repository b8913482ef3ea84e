#!/usr/bin/env python3
"""Finds controls of the dialog on a screen captured with `tmux
capture-pane -e -p` (on standard input) by their labels, and prints for each
the cell to click, "COL ROW" counted from 0, or "-" when it is not there.

  locate_control.py TARGET...
    button:CAPTION     a push button: the middle of "[CAPTION]" (its brackets
                       and padding aside)
    field:LABEL[:N]    the Nth field (default 1) after the label, in reading
                       order: a run of underlined cells, or of reverse-video
                       ones when it has the focus

Buttons are drawn bold (reverse when focused), fields underlined, as the
terminal display draws them."""
import re
import sys

SGR = re.compile(r"\x1b\[([0-9;]*)m")


def cells(line):
    """The line as (character, attributes) per cell."""
    out, attrs, pos = [], set(), 0
    for m in SGR.finditer(line):
        out += [(c, frozenset(attrs)) for c in line[pos:m.start()]]
        for p in (m.group(1) or "0").split(";"):
            if p in ("0", ""):
                attrs.clear()
            elif p in ("1", "4", "7"):
                attrs.add(p)
            elif p in ("22", "24", "27"):
                attrs.discard(p[1])
        pos = m.end()
    out += [(c, frozenset(attrs)) for c in line[pos:]]
    return out


def runs(row, wanted):
    """Runs (start, end) of cells having any of the wanted attributes."""
    found, start = [], None
    for col, (_, attrs) in enumerate(row + [(" ", frozenset())]):
        if attrs & wanted and start is None:
            start = col
        elif not attrs & wanted and start is not None:
            found.append((start, col))
            start = None
    return found


def find_button(screen, label):
    for r, row in enumerate(screen):
        text = "".join(c for c, _ in row)
        for start, end in runs(row, {"1", "7"}):
            if text[start:end].strip("[] ") == label:
                return (start + end - 1) // 2, r
    return None


def find_field(screen, label, nth):
    for r, row in enumerate(screen):
        at = "".join(c for c, _ in row).find(label)
        if at < 0:
            continue
        after = at + len(label)
        for rr in range(r, len(screen)):
            for start, _ in runs(screen[rr], {"4", "7"}):
                # A focused button is reverse video too: a field is no button.
                if (rr == r and start < after) or screen[rr][start][0] == "[":
                    continue
                nth -= 1
                if nth == 0:
                    return start, rr
        return None
    return None


def main():
    screen = [cells(line) for line in sys.stdin.read().split("\n")]
    for target in sys.argv[1:]:
        kind, label = target.split(":", 1)
        nth = 1
        if kind == "field" and re.search(r":[0-9]+$", label):
            label, n = label.rsplit(":", 1)
            nth = int(n)
        at = find_button(screen, label) if kind == "button" else find_field(screen, label, nth)
        print("%d %d" % at if at else "-")


main()
