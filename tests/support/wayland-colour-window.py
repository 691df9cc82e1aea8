#!/usr/bin/python3
"""A Wayland window of one solid colour, for the capture tests.

  wayland-colour-window.py COLOUR [WIDTHxHEIGHT]   fullscreen without a size
  wayland-colour-window.py --cycle                 fullscreen, a new colour 30 times a second
Each line on its standard input names a new colour ("#00ff00"); it draws it at once. Prints
"shown" on its standard output each time the colour is on screen; ends with its input.
"""
import sys

import gi
gi.require_version("Gtk", "3.0")
gi.require_version("Gdk", "3.0")
from gi.repository import Gdk, GLib, Gtk  # noqa: E402

cycle = sys.argv[1] == "--cycle"
colour = Gdk.RGBA()
colour.parse("#000000" if cycle else sys.argv[1])
window = Gtk.Window(title="orvantide-colour")
window.set_decorated(False)
area = Gtk.DrawingArea()
window.add(area)
if len(sys.argv) > 2:
    w, h = (int(v) for v in sys.argv[2].split("x"))
    area.set_size_request(w, h)
    window.set_resizable(False)
else:
    window.fullscreen()
drawn = [False]


def draw(widget, cr):
    cr.set_source_rgb(colour.red, colour.green, colour.blue)
    cr.paint()
    if not drawn[0]:
        drawn[0] = True
        GLib.timeout_add(100, lambda: print("shown", flush=True) or False)
    return True


def read_line(source, condition):
    line = sys.stdin.readline()
    if not line:
        Gtk.main_quit()
        return False
    colour.parse(line.strip())
    drawn[0] = False
    area.queue_draw()
    return True


def next_colour():
    colour.red = (colour.red + 0.031) % 1.0
    colour.green = (colour.green + 0.017) % 1.0
    colour.blue = (colour.blue + 0.007) % 1.0
    area.queue_draw()
    return True


if cycle:
    GLib.timeout_add(33, next_colour)
area.connect("draw", draw)
window.connect("destroy", Gtk.main_quit)
GLib.io_add_watch(sys.stdin.fileno(), GLib.IO_IN | GLib.IO_HUP, read_line)
window.show_all()
Gtk.main()
