#!/usr/bin/python3
# Reads what the desktop's accessibility bus exposes of one program, as a screen reader would:
# prints one JSON line per object (depth, role, name, states), walking from the application named
# on the command line (its name on the bus, or its process id) down through its windows and the
# web view's page. The walk is bounded (depth
# and count) so a tree that loops or grows while read still ends.
import json
import sys

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

WANTED = sys.argv[1]
MAX_DEPTH = 60
MAX_NODES = 6000
# The states a test may ask about.
STATES = {
    Atspi.StateType.FOCUSABLE: "focusable",
    Atspi.StateType.FOCUSED: "focused",
    Atspi.StateType.SELECTED: "selected",
    Atspi.StateType.EDITABLE: "editable",
    Atspi.StateType.SHOWING: "showing",
}


def application():
    desktop = Atspi.get_desktop(0)
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        try:
            if app is not None and WANTED in (app.get_name(), str(app.get_process_id())):
                return app
        except Exception:
            continue
    return None


def main():
    Atspi.init()
    app = application()
    if app is None:
        print(json.dumps({"error": "no application %s on the bus" % WANTED}))
        return 1
    seen = 0
    stack = [(app, 0)]
    while stack and seen < MAX_NODES:
        node, depth = stack.pop()
        seen += 1
        try:
            role = node.get_role_name()
            name = node.get_name() or ""
            states = node.get_state_set()
            count = node.get_child_count()
        except Exception as error:  # an object gone while read
            print(json.dumps({"depth": depth, "gone": str(error)}))
            continue
        print(
            json.dumps(
                {
                    "depth": depth,
                    "role": role,
                    "name": name,
                    "states": [label for state, label in STATES.items() if states.contains(state)],
                }
            )
        )
        if depth >= MAX_DEPTH:
            continue
        children = []
        for i in range(count):
            try:
                child = node.get_child_at_index(i)
            except Exception:
                child = None
            if child is not None:
                children.append(child)
        stack.extend((child, depth + 1) for child in reversed(children))
    return 0


sys.exit(main())
