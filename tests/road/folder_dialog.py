#!/usr/bin/python3
# Answers the folder dialog on screen through the accessibility bus, as an assistive tool would:
# waits for a showing dialog titled TITLE whose list shows a row for every NAME and selects
# exactly those rows ("select"); "choose" then also checks that they are the selection, presses
# the button ACCEPT and waits for the dialog to close. Prints the selected rows' names (one a
# line). Ends with 1, saying what it last saw, when that does not come about within SECONDS. With
# PEXA_SAY_PRESSED set in its environment it says on standard error when it pressed ACCEPT.
#
#   folder_dialog.py select|choose TITLE ACCEPT SECONDS NAME...
import os
import sys
import time
import warnings

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402

# The table calls are kept under their old names in this version of the bindings.
warnings.simplefilter("ignore", DeprecationWarning)

TABLES = {Atspi.Role.TABLE, Atspi.Role.TREE_TABLE}


def has(node, state):
    return node.get_state_set().contains(state)


def walk(node, depth=0):
    """Every node below `node` (itself first), skipping parts that vanish while read."""
    if node is None or depth > 60:
        return
    yield node
    try:
        count = node.get_child_count()
    except GLib.Error:
        return
    for i in range(count):
        try:
            child = node.get_child_at_index(i)
        except GLib.Error:
            continue
        yield from walk(child, depth + 1)


def dialog(title):
    desktop = Atspi.get_desktop(0)
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        if app is None:
            continue
        for j in range(app.get_child_count()):
            window = app.get_child_at_index(j)
            if window is not None and window.get_name() == title and has(window, Atspi.StateType.SHOWING):
                return window
    return None


def rows_of(table):
    """The row index of each name in the table's name column (a cell of its own, or one within the
    column's cell that also holds the icon)."""
    rows = {}
    t = table.get_table_iface()
    for r in range(t.get_n_rows()):
        for c in range(t.get_n_columns()):
            name = next((n.get_name() for n in walk(t.get_accessible_at(r, c)) if n.get_name()), None)
            if name:
                rows.setdefault(name, r)
                break
    return rows


def selected(table, rows):
    t = table.get_table_iface()
    return sorted(name for name, r in rows.items() if t.is_row_selected(r))


def answer(title, accept, names, press):
    """Whether the dialog's list shows `names` and exactly they are selected now (selecting them
    where not), and, with `press`, the button pressed; else what was seen instead."""
    window = dialog(title)
    if window is None:
        return "no dialog"
    nodes = list(walk(window))
    # The list of the folder's contents: the table that shows the names (the places beside it are
    # a list of their own).
    table = next((n for n in nodes if n.get_role() in TABLES and all(name in rows_of(n) for name in names)), None)
    if table is None:
        return f"the dialog without a list of {', '.join(names)}"
    button = next((n for n in nodes if n.get_role() == Atspi.Role.PUSH_BUTTON and n.get_name() == accept), None)
    if button is None:
        return f"the dialog without a button {accept}"
    rows = rows_of(table)
    t = table.get_table_iface()
    for name, r in rows.items():
        if name not in names and t.is_row_selected(r):
            t.remove_row_selection(r)
    for name in names:
        if not t.is_row_selected(rows[name]):
            t.add_row_selection(rows[name])
    now = selected(table, rows)
    if now != names:
        return f"the selection {now}"
    if press:
        if not has(button, Atspi.StateType.SENSITIVE):
            return f"{accept} not yet enabled"
        print("\n".join(now), flush=True)
        said_pressed()
        button.get_action_iface().do_action(0)
    else:
        print("\n".join(now), flush=True)
    return None


def said_pressed():
    """With PEXA_SAY_PRESSED set, the instant of the press (ms since 1970) on standard error, for a
    wait timed from it."""
    if os.environ.get("PEXA_SAY_PRESSED"):
        print(f"pressed at {time.time() * 1000:.1f}", file=sys.stderr, flush=True)


def main():
    mode, title, accept, seconds, names = sys.argv[1], sys.argv[2], sys.argv[3], float(sys.argv[4]), sorted(sys.argv[5:])
    deadline = time.monotonic() + seconds
    seen = "nothing yet"
    done = False
    while time.monotonic() < deadline:
        try:
            if not done:
                seen = answer(title, accept, names, mode == "choose")
                done = seen is None
                if done and mode == "select":
                    return 0
            elif dialog(title) is None:
                return 0
            else:
                seen = "the dialog still open after the press"
        except GLib.Error as e:
            # A part of the dialog went while it was read: look again.
            seen = f"an error reading the dialog: {e.message}"
        time.sleep(0.1)
    print(f"the folder dialog was not answered in {seconds:g} s: last saw {seen}", file=sys.stderr)
    return 1


sys.exit(main())
