#!/usr/bin/env python3
"""A desktop notification server for whole-program tests, on the session bus of the test.

Owns org.freedesktop.Notifications, records every Notify call, and records the launcher badge
signals it sees. Writes one JSON object per line to standard output; reads commands from standard
input: "click ID" emits ActionInvoked(ID, "default"), "close ID" emits NotificationClosed.
"""
import json
import sys
from pathlib import Path

from gi.repository import Gio, GLib

# The server's interface, shared with the native tests' server.
XML = (Path(__file__).resolve().parents[2] / "fixtures/dbus/org.freedesktop.Notifications.xml").read_text()
PATH = "/org/freedesktop/Notifications"
IFACE = "org.freedesktop.Notifications"


def say(obj):
    sys.stdout.write(json.dumps(obj) + "\n")
    sys.stdout.flush()


class Server:
    def __init__(self, bus):
        self.bus = bus
        self.next_id = 1

    def on_call(self, conn, sender, path, iface, method, params, invocation):
        if method == "GetServerInformation":
            invocation.return_value(GLib.Variant("(ssss)", ("e2e-server", "velmora", "1", "1.2")))
        elif method == "GetCapabilities":
            invocation.return_value(GLib.Variant("(as)", (["actions", "body"],)))
        elif method == "Notify":
            app, _replaces, _icon, summary, body, actions, hints, _timeout = params.unpack()
            nid = self.next_id
            self.next_id += 1
            say({"kind": "notify", "id": nid, "app": app, "title": summary, "body": body, "actions": actions,
                 "hints": {k: v for k, v in hints.items() if isinstance(v, str)}})
            invocation.return_value(GLib.Variant("(u)", (nid,)))
        elif method == "CloseNotification":
            invocation.return_value(None)

    def emit(self, signal, variant):
        self.bus.emit_signal(None, PATH, IFACE, signal, variant)
        self.bus.flush_sync(None)


def main():
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    server = Server(bus)
    node = Gio.DBusNodeInfo.new_for_xml(XML)
    bus.register_object(PATH, node.interfaces[0], server.on_call, None, None)

    def on_badge(conn, sender, path, iface, signal, params):
        uri, props = params.unpack()
        say({"kind": "badge", "uri": uri, "count": props.get("count"), "visible": props.get("count-visible")})

    bus.signal_subscribe(None, "com.canonical.Unity.LauncherEntry", "Update", None, None,
                         Gio.DBusSignalFlags.NONE, on_badge)

    def on_owned(*_):
        say({"kind": "ready"})

    Gio.bus_own_name_on_connection(bus, IFACE, Gio.BusNameOwnerFlags.NONE, on_owned, None)

    def on_stdin(channel, condition):
        line = channel.readline()
        if not line:
            loop.quit()
            return False
        words = line.split()
        if len(words) == 2 and words[0] == "click":
            server.emit("ActionInvoked", GLib.Variant("(us)", (int(words[1]), "default")))
        elif len(words) == 2 and words[0] == "close":
            server.emit("NotificationClosed", GLib.Variant("(uu)", (int(words[1]), 2)))
        return True

    loop = GLib.MainLoop()
    GLib.io_add_watch(GLib.IOChannel.unix_new(sys.stdin.fileno()), GLib.PRIORITY_DEFAULT,
                      GLib.IOCondition.IN | GLib.IOCondition.HUP, on_stdin)
    loop.run()


if __name__ == "__main__":
    main()
