"""Keys pressed in a rank's window from outside: a press and a release of a named key sent to
the window (X SendEvent, as xdotool's key --window does), which GLUT reads as the user's key.

python3-xlib, over one connection (xserver.Connection).
"""

from Xlib import X, XK
from Xlib.protocol import event

from .xserver import XFailure


def key_code(connection, name):
    """(keycode, modifier state) of the key named name (an X keysym name: Escape, p, c)."""
    keysym = XK.string_to_keysym(name)
    for keycode, index in connection.display.keysym_to_keycodes(keysym):
        if index in (0, 1):
            return keycode, X.ShiftMask if index == 1 else 0
    raise XFailure(f"display {connection.name} has no key {name!r}")


def press(connection, window, name):
    """Presses and releases the key in the window; XFailure when the display refuses it (a
    window that is gone)."""
    keycode, state = key_code(connection, name)
    target = connection.display.create_resource_object("window", int(window))

    def send():
        for kind in (event.KeyPress, event.KeyRelease):
            target.send_event(kind(time=X.CurrentTime, root=connection.root, window=target,
                                   child=X.NONE, root_x=1, root_y=1, event_x=1, event_y=1,
                                   state=state, same_screen=1, detail=keycode),
                              event_mask=X.KeyPressMask, propagate=True)
    connection.call(send, f"the key {name} in window {hex(int(window))}", confirm=True)
