"""Whether a rank's window is wholly in view, and bringing it there: finding the window by its
title, its part on its screen, the mapped windows stacked above it, and a move of the window to
the screen's corner.

A window partly off its screen or covered by another is drawn with less work (the copy to the
screen is clipped to what is visible; GPU drivers skip the pixels a window does not own), so its
rates are inflated. Works on any X display, over one connection (xserver.Connection).
"""

import time

from Xlib import X, error as xerror

MAP_STATES = {X.IsUnmapped: "IsUnmapped", X.IsUnviewable: "IsUnviewable",
              X.IsViewable: "IsViewable"}


def _window(connection, window):
    return connection.display.create_resource_object("window", int(window))


def _titled(connection, title):
    """The id of the first window, breadth first from the root, whose name is title; None when
    none is."""
    queue = [connection.root]
    while queue:
        window = queue.pop(0)
        try:
            if window.get_wm_name() == title:
                return window.id
            queue += window.query_tree().children
        except xerror.BadWindow:
            pass  # gone meanwhile
    return None


def find_window(connection, title, timeout=20):
    """The window's id; one look only when timeout is 0, else looks until it appears or timeout
    seconds have passed (None)."""
    deadline = time.monotonic() + timeout
    while True:
        found = connection.call(lambda: _titled(connection, title),
                                f"looking for window {title!r}")
        if found is not None or time.monotonic() >= deadline:
            return found
        time.sleep(0.05)


def _state(connection, window):
    geometry = window.get_geometry()
    tree = window.query_tree()
    corner = connection.root.translate_coords(window, -geometry.border_width,
                                              -geometry.border_width)
    return {"x": corner.x, "y": corner.y, "width": geometry.width, "height": geometry.height,
            "map_state": MAP_STATES.get(window.get_attributes().map_state),
            "parent": tree.parent.id, "root": tree.root.id}


def window_state(connection, window):
    """{"x", "y", "width", "height", "map_state", "parent", "root"} of the window (absolute
    position), or None when it is gone."""
    def query():
        try:
            return _state(connection, _window(connection, window))
        except xerror.BadWindow:
            return None
    return connection.call(query, f"asking for window {hex(int(window))}")


def shared(a, b):
    """(width, height) of the part two (x, y, width, height) rectangles share."""
    width = min(a[0] + a[2], b[0] + b[2]) - max(a[0], b[0])
    height = min(a[1] + a[3], b[1] + b[3]) - max(a[1], b[1])
    return (width, height) if width > 0 and height > 0 else (0, 0)


def _top_level(connection, window):
    """The child of the root that holds the window (its frame under a window manager)."""
    current = window
    for _ in range(32):
        parent = current.query_tree().parent
        if parent.id == connection.root.id:
            break
        current = parent
    return current


def _name(window):
    name = window.get_wm_name()
    return f'"{name}"' if name else "(has no name)"


def _above(connection, window):
    top = _top_level(connection, window).id
    stack = connection.root.query_tree().children  # bottom first
    ids = [child.id for child in stack]
    if top not in ids:
        return []
    above = []
    for child in reversed(stack[ids.index(top) + 1:]):
        try:
            geometry = child.get_geometry()
            above.append((hex(child.id), _name(child),
                          (geometry.x, geometry.y, geometry.width, geometry.height),
                          MAP_STATES.get(child.get_attributes().map_state)))
        except xerror.BadWindow:
            pass
    return above


def windows_above(connection, window):
    """[(id, name, (x, y, width, height), map state)] of the root's children stacked above the
    window's top level, from the top down."""
    return connection.call(lambda: _above(connection, _window(connection, window)),
                           "asking for the windows above")


def visibility(connection, window):
    """{"fully_visible": bool, "reasons": [...], "window": [x, y, w, h], "screen": [w, h]}:
    whether the whole window is on its screen, mapped and not covered by a mapped window."""
    state = window_state(connection, window)
    if state is None:
        return {"fully_visible": None, "reasons": ["the window could not be queried"]}
    size = (connection.screen.width_in_pixels, connection.screen.height_in_pixels)
    rect = (state["x"], state["y"], state["width"], state["height"])
    reasons = []
    if state["map_state"] != "IsViewable":
        reasons.append(f"not viewable ({state['map_state']})")
    shown = shared(rect, (0, 0) + size)
    place = f"at {rect[0]},{rect[1]} on a {size[0]}x{size[1]} screen"
    if shown == (0, 0):
        reasons.append(f"off the screen: {place}")
    elif shown != (rect[2], rect[3]):
        reasons.append(f"partly off the screen: {shown[0]}x{shown[1]} of its {rect[2]}x{rect[3]} "
                       f"pixels on it, {place}")
    for ident, name, other, map_state in windows_above(connection, window):
        covered = shared(rect, other)
        if covered != (0, 0) and map_state == "IsViewable":
            reasons.append(f"covered by window {ident} {name} over {covered[0]}x{covered[1]} "
                           "of its pixels")
    return {"fully_visible": not reasons, "reasons": reasons, "window": list(rect),
            "screen": list(size)}


def move_into_view(connection, window):
    """Moves the window to the screen's top left corner; True when it is there."""
    connection.call(lambda: _window(connection, window).configure(x=0, y=0),
                    "moving the window")
    state = window_state(connection, window)
    return state is not None and (state["x"], state["y"]) == (0, 0)


class ViewKeeper:
    """Follows a window rank's output: on a private screen it moves the window into view as soon
    as the window exists (while the program still prepares its scene), and at the head line of
    the first measured frame it checks the window's visibility and hands the finding to report
    (a dict: the visibility, "moved" and, when the move came only after the first frame's
    block, a reason saying so)."""

    POLL = 0.02  # seconds between looks for the window while the program starts

    def __init__(self, connection, title, rank, move, report):
        self.connection = connection
        self.title = title
        self.head = f"window: {rank} @ "
        self.move = move
        self.report = report
        self.window = None
        self.moved = False
        self.moved_late = False
        self.measuring = False
        self.checked = False

    def timeout(self):
        return self.POLL if self.move and not self.moved and not self.checked else None

    def on_tick(self, drain):
        if not self.move or self.moved or self.checked:
            return
        self.window = self.window or find_window(self.connection, self.title, timeout=0)
        if self.window is None:
            return
        self._move()
        # A block already written when the move was made was drawn, at least in part, before.
        drain()
        self.moved_late = self.measuring

    def _move(self):
        self.moved = move_into_view(self.connection, self.window)

    def on_line(self, line):
        if self.checked or not line.startswith(self.head):
            return
        self.measuring = True
        if self.move and not self.moved:
            self.window = self.window or find_window(self.connection, self.title)
            if self.window is not None:
                self._move()
            self.moved_late = True
        self.window = self.window or find_window(self.connection, self.title)
        self.checked = True
        if self.window is None:
            found = {"fully_visible": None, "reasons": ["the window was not found"]}
        else:
            found = visibility(self.connection, self.window)
        found["moved"] = self.moved
        if self.moved_late:
            found["reasons"].append("moved into view only after its first measured frame had "
                                    "begun")
            found["fully_visible"] = False
        self.report(found)
