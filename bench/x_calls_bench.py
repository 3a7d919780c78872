#!/usr/bin/python3
"""What a rank's X calls cost over its python-xlib connection, against the same through xdotool:
a key press, a window search, the visibility check and the window's picture, on a private Xvfb
with one window the size of a rank's.

    bench/x_calls_bench.py [--repeat N]

Prints the best of five rounds of N calls each, per call. Nothing else should run meanwhile.
"""

import argparse
import os
import subprocess
import sys
import timeit

from Xlib import X

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
from benchtools import (program_facts, processes, window_image, window_keys,  # noqa: E402
                        window_view, xserver)

TITLE = program_facts.window_title("shardfall", 1)


def per_call(action, repeat):
    return min(timeit.repeat(action, number=repeat, repeat=5)) / repeat


def xdotool(display, *args):
    subprocess.run(["xdotool", *args], env=dict(os.environ, DISPLAY=display), check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--repeat", type=int, default=50)
    args = parser.parse_args()
    side = program_facts.WINDOW_SIZE
    xvfb, display = xserver.start_xvfb(side + 64)
    try:
        connection = xserver.Connection(display)
        screen = connection.screen
        window = connection.root.create_window(0, 0, side, side, 0, screen.root_depth,
                                               X.InputOutput, X.CopyFromParent,
                                               event_mask=X.KeyPressMask | X.KeyReleaseMask)
        window.set_wm_name(TITLE)
        window.map()
        connection.display.sync()
        wid = window.id
        cases = [
            ("key press", lambda: window_keys.press(connection, wid, "p"),
             lambda: xdotool(display, "key", "--window", str(wid), "p")),
            ("window search", lambda: window_view.find_window(connection, TITLE, 0),
             lambda: xdotool(display, "search", "--name", f"^{TITLE}$")),
            ("visibility check", lambda: window_view.visibility(connection, wid), None),
            ("picture (RGB)", lambda: window_image.window_pixels(connection, wid), None),
        ]
        print(f"{'per call':18} {'python-xlib':>12} {'xdotool':>12}")
        for name, direct, command in cases:
            repeat = args.repeat if name != "picture (RGB)" else max(1, args.repeat // 10)
            through = per_call(direct, repeat) * 1000
            other = f"{per_call(command, repeat) * 1000:9.2f} ms" if command else f"{'-':>12}"
            print(f"{name:18} {through:9.3f} ms {other}")
        connection.close()
    finally:
        processes.stop_process(xvfb)


if __name__ == "__main__":
    main()
