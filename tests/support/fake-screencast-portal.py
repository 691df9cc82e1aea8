#!/usr/bin/python3
"""The desktop portal's ScreenCast interface in front of GNOME's compositor, for the tests.

Owns org.freedesktop.portal.Desktop on the private session bus and answers CreateSession,
SelectSources, Start and OpenPipeWireRemote as xdg-desktop-portal does (a Request object per
call, its Response signal, a Session object with Close and Closed). Start records the monitor
or the focused window through org.gnome.Mutter.ScreenCast and hands over the PipeWire node the
compositor makes; OpenPipeWireRemote hands over a fresh connection to the PipeWire daemon.

The tests steer it through org.orvantide.TestPortal at /org/orvantide/TestPortal:
  SetNextStart(s)   "monitor" (the default), "window", "cancel" (the user closes the picker),
                    "refuse" (the portal fails), "monitor-pointer" (the monitor, with a
                    remote-desktop session of the compositor that lets MovePointer move the
                    pointer), "node:N" (PipeWire node N of another source instead of the
                    compositor's) or "wait" (the picker stays open: no answer until the
                    request or its session is closed)
  PickerOpen() -> b whether a "wait" picker is still open
  OpenSessions() -> u how many sessions are open (made and not closed)
  SetCursorModes(u) the cursor modes the portal offers (a bit set; 3 at start: hidden, embedded)
  MovePointer(dd)   moves the pointer of the last "monitor-pointer" cast to (x, y)
  EndSessions(b)    the compositor stops every cast; with true the portal also emits Closed
  LastSelect() -> s the options of the last SelectSources, as JSON
  Quit()            the portal goes away (a desktop without one)
Prints "ready" on its standard output once it owns its name; runs until it is ended.
"""
import json
import os
import socket
import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

PORTAL_PATH = "/org/freedesktop/portal/desktop"
REQUEST_IFACE = "org.freedesktop.portal.Request"
SESSION_IFACE = "org.freedesktop.portal.Session"
SCREENCAST_IFACE = "org.freedesktop.portal.ScreenCast"
MUTTER = "org.gnome.Mutter.ScreenCast"
REMOTE = "org.gnome.Mutter.RemoteDesktop"
CANCELLED, FAILED = 1, 2


class Request(dbus.service.Object):
    def __init__(self, bus, path):
        super().__init__(bus, path)

    closed = None  # called when the caller closes the request

    @dbus.service.method(REQUEST_IFACE)
    def Close(self):
        if self.closed:
            self.closed()
        self.remove_from_connection()

    @dbus.service.signal(REQUEST_IFACE, signature="ua{sv}")
    def Response(self, code, results):
        pass

    def answer(self, code, results):
        self.Response(dbus.UInt32(code), dbus.Dictionary(results, signature="sv"))
        GLib.idle_add(self._drop)

    def _drop(self):
        try:
            self.remove_from_connection()
        except Exception:
            pass
        return False


class Session(dbus.service.Object):
    def __init__(self, portal, path):
        super().__init__(portal.bus, path)
        self.portal = portal
        self.path = path
        self.mutter_session = None
        self.remote_session = None
        self.stopped = False

    @dbus.service.method(SESSION_IFACE)
    def Close(self):
        if self.portal.waiting is not None and self.portal.waiting[0] is self:
            self.portal.waiting = None
        self.stop_cast()
        self.portal.sessions.pop(self.path, None)
        try:
            self.remove_from_connection()
        except Exception:
            pass

    @dbus.service.signal(SESSION_IFACE, signature="a{sv}")
    def Closed(self, details):
        pass

    def stop_cast(self):
        if self.mutter_session and not self.stopped:
            self.stopped = True
            try:
                if self.remote_session is not None:
                    self.remote_session.Stop(dbus_interface=REMOTE + ".Session")
                else:
                    self.mutter_session.Stop(dbus_interface=MUTTER + ".Session")
            except dbus.DBusException:
                pass


class Portal(dbus.service.Object):
    def __init__(self, bus):
        super().__init__(bus, PORTAL_PATH)
        self.bus = bus
        self.sessions = {}
        self.next_start = "monitor"
        self.last = {}
        self.tokens = 0
        self.cursor_modes = 3
        self.pointer = None  # (remote-desktop session, stream path) of a "monitor-pointer" cast
        self.waiting = None  # (session, request) of the open "wait" picker

    def request_path(self, sender, token):
        return "%s/request/%s/%s" % (PORTAL_PATH, sender[1:].replace(".", "_"), token)

    # --- Properties
    @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        return self.GetAll(interface)[name]

    @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature="s", out_signature="a{sv}")
    def GetAll(self, interface):
        if interface != SCREENCAST_IFACE:
            raise dbus.exceptions.DBusException("no such interface", name="org.freedesktop.DBus.Error.UnknownInterface")
        return {"version": dbus.UInt32(4), "AvailableSourceTypes": dbus.UInt32(3),
                "AvailableCursorModes": dbus.UInt32(self.cursor_modes)}

    # --- ScreenCast
    @dbus.service.method(SCREENCAST_IFACE, in_signature="a{sv}", out_signature="o", sender_keyword="sender")
    def CreateSession(self, options, sender=None):
        request = Request(self.bus, self.request_path(sender, options["handle_token"]))
        path = "%s/session/%s/%s" % (PORTAL_PATH, sender[1:].replace(".", "_"), options["session_handle_token"])
        self.sessions[path] = Session(self, path)
        GLib.idle_add(lambda: request.answer(0, {"session_handle": dbus.String(path)}) and False)
        return request.__dbus_object_path__

    @dbus.service.method(SCREENCAST_IFACE, in_signature="oa{sv}", out_signature="o", sender_keyword="sender")
    def SelectSources(self, session, options, sender=None):
        request = Request(self.bus, self.request_path(sender, options["handle_token"]))
        self.last = {k: (str(v) if isinstance(v, dbus.String) else int(v)) for k, v in options.items()
                     if k != "handle_token"}
        GLib.idle_add(lambda: request.answer(0, {}) and False)
        return request.__dbus_object_path__

    @dbus.service.method(SCREENCAST_IFACE, in_signature="osa{sv}", out_signature="o", sender_keyword="sender")
    def Start(self, session_path, parent, options, sender=None):
        request = Request(self.bus, self.request_path(sender, options["handle_token"]))
        session = self.sessions.get(str(session_path))
        mode = self.next_start
        self.next_start = "monitor"
        if session is None or mode in ("cancel", "refuse"):
            code = CANCELLED if mode == "cancel" else FAILED
            GLib.idle_add(lambda: request.answer(code, {}) and False)
            return request.__dbus_object_path__
        if mode == "wait":
            self.waiting = (session, request)

            def closed():
                if self.waiting is not None and self.waiting[1] is request:
                    self.waiting = None
            request.closed = closed
            return request.__dbus_object_path__
        if mode.startswith("node:"):
            self.tokens += 1
            streams = dbus.Array([dbus.Struct((dbus.UInt32(int(mode[5:])), dbus.Dictionary(
                {"source_type": dbus.UInt32(1), "id": dbus.String("0")}, signature="sv")), signature="ua{sv}")],
                signature="(ua{sv})")
            results = {"streams": streams, "restore_token": dbus.String("orvantide-test-token-%d" % self.tokens)}
            GLib.idle_add(lambda: request.answer(0, results) and False)
            return request.__dbus_object_path__
        try:
            self.record(session, request, mode)
        except dbus.DBusException as e:
            print("fake portal: the compositor refused: %s" % e, file=sys.stderr, flush=True)
            GLib.idle_add(lambda: request.answer(FAILED, {}) and False)
        return request.__dbus_object_path__

    def record(self, session, request, mode):
        cursor = int(self.last.get("cursor_mode", 1))
        props = {"cursor-mode": dbus.UInt32({1: 0, 2: 1, 4: 2}.get(cursor, 0))}
        mutter = self.bus.get_object(MUTTER, "/org/gnome/Mutter/ScreenCast")
        session_props = {}
        remote = None
        if mode == "monitor-pointer":
            desktop = self.bus.get_object(REMOTE, "/org/gnome/Mutter/RemoteDesktop")
            remote = self.bus.get_object(REMOTE, desktop.CreateSession(dbus_interface=REMOTE))
            session_props["remote-desktop-session-id"] = remote.Get(
                REMOTE + ".Session", "SessionId", dbus_interface=dbus.PROPERTIES_IFACE)
        path = mutter.CreateSession(dbus.Dictionary(session_props, signature="sv"), dbus_interface=MUTTER)
        session.mutter_session = self.bus.get_object(MUTTER, path)
        session.remote_session = remote
        if mode == "window":
            # Without a window id the compositor records the focused window.
            stream_path = session.mutter_session.RecordWindow(dbus.Dictionary(props, signature="sv"),
                                                              dbus_interface=MUTTER + ".Session")
        else:
            stream_path = session.mutter_session.RecordMonitor("", dbus.Dictionary(props, signature="sv"),
                                                               dbus_interface=MUTTER + ".Session")
        stream = self.bus.get_object(MUTTER, stream_path)
        source_type = 2 if mode == "window" else 1
        self.tokens += 1
        token = "orvantide-test-token-%d" % self.tokens

        def added(node_id):
            params = stream.Get(MUTTER + ".Stream", "Parameters", dbus_interface=dbus.PROPERTIES_IFACE)
            stream_props = {"source_type": dbus.UInt32(source_type), "id": dbus.String("0")}
            if "size" in params:
                stream_props["size"] = dbus.Struct((dbus.Int32(params["size"][0]), dbus.Int32(params["size"][1])),
                                                   signature="ii")
            streams = dbus.Array([dbus.Struct((dbus.UInt32(node_id), dbus.Dictionary(stream_props, signature="sv")),
                                              signature="ua{sv}")], signature="(ua{sv})")
            request.answer(0, {"streams": streams, "restore_token": dbus.String(token)})

        self.bus.add_signal_receiver(added, "PipeWireStreamAdded", MUTTER + ".Stream", MUTTER, stream_path)

        def closed():
            if not session.stopped:
                session.stopped = True
        self.bus.add_signal_receiver(closed, "Closed", MUTTER + ".Session", MUTTER, path)
        if remote is not None:
            self.pointer = (remote, stream_path)
            remote.Start(dbus_interface=REMOTE + ".Session")
        else:
            session.mutter_session.Start(dbus_interface=MUTTER + ".Session")

    @dbus.service.method(SCREENCAST_IFACE, in_signature="oa{sv}", out_signature="h")
    def OpenPipeWireRemote(self, session_path, options):
        runtime = os.environ.get("PIPEWIRE_RUNTIME_DIR") or os.environ["XDG_RUNTIME_DIR"]
        sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        sock.connect(os.path.join(runtime, "pipewire-0"))
        fd = dbus.types.UnixFd(sock.fileno())
        sock.close()
        return fd


class Control(dbus.service.Object):
    def __init__(self, bus, portal):
        super().__init__(bus, "/org/orvantide/TestPortal")
        self.portal = portal

    @dbus.service.method("org.orvantide.TestPortal", in_signature="s")
    def SetNextStart(self, mode):
        self.portal.next_start = str(mode)

    @dbus.service.method("org.orvantide.TestPortal", in_signature="b")
    def EndSessions(self, notify):
        for session in list(self.portal.sessions.values()):
            session.stop_cast()
            if notify:
                session.Closed(dbus.Dictionary({}, signature="sv"))

    @dbus.service.method("org.orvantide.TestPortal", in_signature="u")
    def SetCursorModes(self, modes):
        self.portal.cursor_modes = int(modes)

    @dbus.service.method("org.orvantide.TestPortal", in_signature="dd")
    def MovePointer(self, x, y):
        remote, stream = self.portal.pointer
        remote.NotifyPointerMotionAbsolute(stream, x, y, dbus_interface=REMOTE + ".Session")

    @dbus.service.method("org.orvantide.TestPortal")
    def Quit(self):
        GLib.idle_add(lambda: os._exit(0))

    @dbus.service.method("org.orvantide.TestPortal", out_signature="b")
    def PickerOpen(self):
        return self.portal.waiting is not None

    @dbus.service.method("org.orvantide.TestPortal", out_signature="u")
    def OpenSessions(self):
        return dbus.UInt32(len(self.portal.sessions))

    @dbus.service.method("org.orvantide.TestPortal", out_signature="s")
    def LastSelect(self):
        return json.dumps(self.portal.last)


def main():
    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    portal = Portal(bus)
    Control(bus, portal)
    name = dbus.service.BusName("org.freedesktop.portal.Desktop", bus, do_not_queue=True)
    print("ready", flush=True)
    GLib.MainLoop().run()
    del name


if __name__ == "__main__":
    main()
