"""Whether a rank's window is wholly in view, and bringing it there: the window's part on its
screen, the mapped windows stacked above it, and a move of the window to the screen's corner.

A window partly off its screen or covered by another is drawn with less work (the copy to the
screen is clipped to what is visible; GPU drivers skip the pixels a window does not own), so its
rates are inflated. Works on any X display with xdotool and xwininfo (x11-utils).
"""

import os
import re
import subprocess
import time


def x_tool(display, *args, timeout=30):
    try:
        return subprocess.run(list(args), env=dict(os.environ, DISPLAY=display),
                              capture_output=True, text=True, errors="replace",
                              stdin=subprocess.DEVNULL, timeout=timeout)
    except (subprocess.TimeoutExpired, OSError) as error:
        return subprocess.CompletedProcess(args, 1, "", str(error))


def find_window(display, title, timeout=20):
    """The window's id; one look only when timeout is 0."""
    deadline = time.monotonic() + timeout
    pattern = "^" + re.escape(title) + "$"
    while True:
        ids = x_tool(display, "xdotool", "search", "--name", pattern).stdout.split()
        if ids:
            return ids[0]
        if time.monotonic() > deadline:
            return None
        time.sleep(0.1)


def _field(text, label):
    match = re.search(rf"^\s*{re.escape(label)}:\s+(.+)$", text, re.MULTILINE)
    return match.group(1).strip() if match else None


def window_state(display, window):
    """{"x", "y", "width", "height", "map_state", "parent"} of the window (absolute position),
    or None when it cannot be read."""
    result = x_tool(display, "xwininfo", "-id", str(window))
    tree = x_tool(display, "xwininfo", "-tree", "-id", str(window))
    if result.returncode != 0 or tree.returncode != 0:
        return None
    try:
        state = {key: int(_field(result.stdout, label)) for key, label in (
            ("x", "Absolute upper-left X"), ("y", "Absolute upper-left Y"),
            ("width", "Width"), ("height", "Height"))}
    except (TypeError, ValueError):
        return None
    state["map_state"] = _field(result.stdout, "Map State")
    parent = re.search(r"Parent window id: (0x[0-9a-f]+)", tree.stdout)
    root = re.search(r"Root window id: (0x[0-9a-f]+)", tree.stdout)
    state["parent"] = parent.group(1) if parent else None
    state["root"] = root.group(1) if root else None
    return state


def screen_size(display):
    """(width, height) of the display's screen."""
    result = x_tool(display, "xwininfo", "-root")
    try:
        return int(_field(result.stdout, "Width")), int(_field(result.stdout, "Height"))
    except (TypeError, ValueError):
        return None


def shared(a, b):
    """(width, height) of the part two (x, y, width, height) rectangles share."""
    width = min(a[0] + a[2], b[0] + b[2]) - max(a[0], b[0])
    height = min(a[1] + a[3], b[1] + b[3]) - max(a[1], b[1])
    return (width, height) if width > 0 and height > 0 else (0, 0)


def _top_level(display, window):
    """The child of the root that holds the window (its frame under a window manager)."""
    current = hex(int(str(window), 0))
    for _ in range(32):
        state = window_state(display, current)
        if state is None or state["parent"] in (None, state["root"]):
            return current
        current = state["parent"]
    return current


# "     0x200001 "title": ("res" "class")  1440x1440+100+100  +100+100"
CHILD_LINE = re.compile(r"^\s+(0x[0-9a-f]+) (.*?)\s+(\d+)x(\d+)[+-]-?\d+[+-]-?\d+\s+"
                        r"\+?(-?\d+)\+?(-?\d+)\s*$")


def windows_above(display, window):
    """[(id, name, (x, y, width, height))] of the root's children stacked above the window's top
    level, from the top down (xwininfo lists the children top first)."""
    top = _top_level(display, window)
    result = x_tool(display, "xwininfo", "-root", "-children")
    above = []
    for line in result.stdout.splitlines():
        match = CHILD_LINE.match(line)
        if not match:
            continue
        ident = hex(int(match.group(1), 16))
        if ident == top:
            return above
        rect = (int(match.group(5)), int(match.group(6)), int(match.group(3)),
                int(match.group(4)))
        # '"title": ("instance" "class")': the title alone.
        above.append((ident, match.group(2).split(": (")[0], rect))
    return []


def visibility(display, window):
    """{"fully_visible": bool, "reasons": [...], "window": [x, y, w, h], "screen": [w, h]}:
    whether the whole window is on its screen, mapped and not covered by a mapped window."""
    state = window_state(display, window)
    size = screen_size(display)
    if state is None or size is None:
        return {"fully_visible": None, "reasons": ["the window could not be queried"]}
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
    for ident, name, other in windows_above(display, window):
        covered = shared(rect, other)
        if covered == (0, 0):
            continue
        other_state = window_state(display, ident)
        if other_state and other_state["map_state"] == "IsViewable":
            reasons.append(f"covered by window {ident} {name} over {covered[0]}x{covered[1]} "
                           "of its pixels")
    return {"fully_visible": not reasons, "reasons": reasons, "window": list(rect),
            "screen": list(size)}


def move_into_view(display, window):
    """Moves the window to the screen's top left corner; True when it is there."""
    if x_tool(display, "xdotool", "windowmove", str(window), "0", "0").returncode != 0:
        return False
    state = window_state(display, window)
    return state is not None and (state["x"], state["y"]) == (0, 0)


class ViewKeeper:
    """Follows a window rank's output: on a private screen it moves the window into view as soon
    as the window exists (while the program still prepares its scene), and at the head line of
    the first measured frame it checks the window's visibility and hands the finding to report
    (a dict: the visibility, "moved" and, when the move came only after the first frame's
    block, a reason saying so)."""

    POLL = 0.02  # seconds between looks for the window while the program starts

    def __init__(self, display, title, rank, move, report):
        self.display = display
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
        self.window = self.window or find_window(self.display, self.title, timeout=0)
        if self.window is None:
            return
        self._move()
        # A block already written when the move was made was drawn, at least in part, before.
        drain()
        self.moved_late = self.measuring

    def _move(self):
        self.moved = move_into_view(self.display, self.window)

    def on_line(self, line):
        if self.checked or not line.startswith(self.head):
            return
        self.measuring = True
        if self.move and not self.moved:
            self.window = self.window or find_window(self.display, self.title)
            if self.window is not None:
                self._move()
            self.moved_late = True
        self.window = self.window or find_window(self.display, self.title)
        self.checked = True
        if self.window is None:
            found = {"fully_visible": None, "reasons": ["the window was not found"]}
        else:
            found = visibility(self.display, self.window)
        found["moved"] = self.moved
        if self.moved_late:
            found["reasons"].append("moved into view only after its first measured frame had "
                                    "begun")
            found["fully_visible"] = False
        self.report(found)
