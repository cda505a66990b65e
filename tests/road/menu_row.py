#!/usr/bin/python3
# Chooses a row of the menu on screen through the accessibility bus, as an assistive tool would:
# waits for a showing menu row titled TITLE, prints the titles of the rows beside it (one a line)
# and presses it. Ends with 1 when no such row shows within SECONDS. With "enabled", a row that
# shows dim is not pressed: the menu is closed with Escape and it ends with 2. With
# PEXA_SAY_PRESSED set in its environment it says on standard error when it pressed the row
# ("pressed at MS", ms since 1970), for a wait timed from the press.
#
#   menu_row.py TITLE [SECONDS] [enabled]
import os
import sys
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

# The X keysym of Escape.
ESCAPE = 0xFF1B
ROWS = {Atspi.Role.MENU_ITEM, Atspi.Role.CHECK_MENU_ITEM, Atspi.Role.RADIO_MENU_ITEM}


def showing(node):
    return node.get_state_set().contains(Atspi.StateType.SHOWING)


def find(node, title, depth=0):
    if node is None or depth > 40:
        return None
    try:
        if node.get_role() in ROWS and node.get_name() == title and showing(node):
            return node
        for i in range(node.get_child_count()):
            found = find(node.get_child_at_index(i), title, depth + 1)
            if found is not None:
                return found
    except gi.repository.GLib.Error:
        return None
    return None


def dim(node):
    states = node.get_state_set()
    return not (states.contains(Atspi.StateType.ENABLED) and states.contains(Atspi.StateType.SENSITIVE))


def main():
    title = sys.argv[1]
    enabled = len(sys.argv) > 3 and sys.argv[3] == "enabled"
    deadline = time.monotonic() + (float(sys.argv[2]) if len(sys.argv) > 2 else 30)
    while time.monotonic() < deadline:
        desktop = Atspi.get_desktop(0)
        for i in range(desktop.get_child_count()):
            row = find(desktop.get_child_at_index(i), title)
            if row is None:
                continue
            if enabled and dim(row):
                Atspi.generate_keyboard_event(ESCAPE, None, Atspi.KeySynthType.SYM)
                return 2
            menu = row.get_parent()
            for j in range(menu.get_child_count()):
                other = menu.get_child_at_index(j)
                if other.get_role() in ROWS:
                    print(other.get_name())
            if os.environ.get("PEXA_SAY_PRESSED"):
                print(f"pressed at {time.time() * 1000:.1f}", file=sys.stderr, flush=True)
            row.get_action_iface().do_action(0)
            return 0
        time.sleep(0.2)
    print(f"no menu row {title!r} is showing", file=sys.stderr)
    return 1


sys.exit(main())
