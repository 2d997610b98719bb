#!/usr/bin/env python3
"""A panel that shows status items, for whole-program tests, on the session bus of the test.

Owns org.kde.StatusNotifierWatcher and says a host is registered. Writes one JSON object per line
to standard output: {"kind": "ready"}, {"kind": "registered", "service": NAME} and the answers to
commands read from standard input, one per line:
  "look NAME"      -> {"kind": "look", "service", "title", "icon", "icons": [[w, h, bytes], ...], "tooltip",
                      "label", "menu": [[id, label], ...]}
  "click NAME ID"  -> the menu entry clicked, as a panel does; {"kind": "clicked", "id": ID}
  "activate NAME"  -> a click on the icon; {"kind": "activated"}
"""
import json
import sys

from gi.repository import Gio, GLib

XML = """<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>"""
PATH = "/StatusNotifierWatcher"
IFACE = "org.kde.StatusNotifierWatcher"


def say(obj):
    sys.stdout.write(json.dumps(obj) + "\n")
    sys.stdout.flush()


def main():
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    items = []

    def on_call(conn, sender, path, iface, method, params, invocation):
        if method == "RegisterStatusNotifierItem":
            service = params.unpack()[0]
            if service.startswith("/"):
                service = sender
            items.append(service)
            say({"kind": "registered", "service": service})
            conn.emit_signal(None, PATH, IFACE, "StatusNotifierItemRegistered", GLib.Variant("(s)", (service,)))
        invocation.return_value(None)

    def on_get(conn, sender, path, iface, prop):
        if prop == "IsStatusNotifierHostRegistered":
            return GLib.Variant("b", True)
        if prop == "ProtocolVersion":
            return GLib.Variant("i", 0)
        return GLib.Variant("as", items)

    node = Gio.DBusNodeInfo.new_for_xml(XML)
    bus.register_object(PATH, node.interfaces[0], on_call, on_get, None)

    def prop(service, name):
        reply = bus.call_sync(service, "/StatusNotifierItem", "org.freedesktop.DBus.Properties", "Get",
                              GLib.Variant("(ss)", ("org.kde.StatusNotifierItem", name)), None,
                              Gio.DBusCallFlags.NONE, 5000, None)
        return reply.unpack()[0]

    def look(service):
        menu_path = prop(service, "Menu")
        layout = bus.call_sync(service, menu_path, "com.canonical.dbusmenu", "GetLayout",
                               GLib.Variant("(iias)", (0, -1, [])), None, Gio.DBusCallFlags.NONE, 5000, None)
        _revision, (_id, _props, children) = layout.unpack()
        menu = [[cid, cprops.get("label", cprops.get("type"))] for (cid, cprops, _c) in children]
        tooltip = prop(service, "ToolTip")
        icons = [[w, h, len(data)] for (w, h, data) in prop(service, "IconPixmap")]
        say({"kind": "look", "service": service, "title": prop(service, "Title"), "icon": prop(service, "IconName"),
             "icons": icons, "tooltip": [tooltip[2], tooltip[3]], "label": prop(service, "XAyatanaLabel"),
             "menu": menu})

    def on_stdin(channel, condition):
        line = channel.readline()
        if not line:
            loop.quit()
            return False
        words = line.split()
        try:
            if len(words) == 2 and words[0] == "look":
                look(words[1])
            elif len(words) == 3 and words[0] == "click":
                bus.call_sync(words[1], "/MenuBar", "com.canonical.dbusmenu", "Event",
                              GLib.Variant("(isvu)", (int(words[2]), "clicked", GLib.Variant("i", 0), 0)), None,
                              Gio.DBusCallFlags.NONE, 5000, None)
                say({"kind": "clicked", "id": int(words[2])})
            elif len(words) == 2 and words[0] == "activate":
                bus.call_sync(words[1], "/StatusNotifierItem", "org.kde.StatusNotifierItem", "Activate",
                              GLib.Variant("(ii)", (0, 0)), None, Gio.DBusCallFlags.NONE, 5000, None)
                say({"kind": "activated"})
        except GLib.Error as error:
            say({"kind": "error", "command": line.strip(), "message": error.message})
        return True

    def on_owned(*_):
        say({"kind": "ready"})

    Gio.bus_own_name_on_connection(bus, IFACE, Gio.BusNameOwnerFlags.NONE, on_owned, None)
    loop = GLib.MainLoop()
    GLib.io_add_watch(GLib.IOChannel.unix_new(sys.stdin.fileno()), GLib.PRIORITY_DEFAULT,
                      GLib.IOCondition.IN | GLib.IOCondition.HUP, on_stdin)
    loop.run()


if __name__ == "__main__":
    main()
