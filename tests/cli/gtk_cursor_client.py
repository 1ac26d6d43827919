#!/usr/bin/python3
# SPDX-License-Identifier: MIT
# A GTK 3 window over the whole screen showing the cursor NAME of the
# cursor theme THEME, as an ordinary GTK program asks for one: prints
# "ready" once the X server has it, and ends when its input closes.
#
#   gtk_cursor_client.py NAME THEME
import sys

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("Gdk", "3.0")
from gi.repository import Gdk, Gtk  # noqa: E402

name, theme = sys.argv[1], sys.argv[2]
settings = Gtk.Settings.get_default()
settings.set_property("gtk-cursor-theme-name", theme)
settings.set_property("gtk-cursor-theme-size", 32)
window = Gtk.Window()
window.move(0, 0)
window.set_default_size(320, 240)
# A widget with a window of its own takes the cursor, as applications set
# it. GDK gives the server a window's cursor once it knows the pointer is
# in it: set when the pointer has entered.
area = Gtk.DrawingArea()
area.add_events(Gdk.EventMask.ENTER_NOTIFY_MASK)
entered = []
area.connect("enter-notify-event", lambda *_: entered.append(True))
window.add(area)
window.show_all()
while not entered:
    Gtk.main_iteration()
display = Gdk.Display.get_default()
area.get_window().set_cursor(Gdk.Cursor.new_from_name(display, name))
display.sync()
print("ready", flush=True)
sys.stdin.read()
