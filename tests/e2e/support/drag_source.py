#!/usr/bin/python3
# A small window on the test's desktop that, dragged from with the mouse, offers the files named
# on the command line as a file manager does: a text/uri-list of file:// addresses. Prints
# "ready X Y" with its centre on the screen once it is shown, and "sent" when a drop took the data.
import sys

import gi

gi.require_version("Gdk", "3.0")
gi.require_version("Gtk", "3.0")
from gi.repository import GLib, Gdk, Gtk  # noqa: E402

X, Y, SIZE = int(sys.argv[1]), int(sys.argv[2]), 120
uris = [GLib.filename_to_uri(path, None) for path in sys.argv[3:]]

window = Gtk.Window(title="velmora-drag-source")
window.set_decorated(False)
window.set_default_size(SIZE, SIZE)
window.move(X, Y)
box = Gtk.EventBox()
box.add(Gtk.Label(label="files"))
window.add(box)
box.drag_source_set(Gdk.ModifierType.BUTTON1_MASK, [], Gdk.DragAction.COPY)
box.drag_source_add_uri_targets()


def on_get(_widget, _context, data, _info, _time):
    data.set_uris(uris)
    print("sent", flush=True)


box.connect("drag-data-get", on_get)
window.connect("destroy", Gtk.main_quit)


def on_mapped(*_):
    print(f"ready {X + SIZE // 2} {Y + SIZE // 2}", flush=True)


window.connect("map", on_mapped)
window.show_all()
Gtk.main()
