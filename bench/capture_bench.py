#!/usr/bin/python3
"""What keeping a window's picture costs a rank: the wall-clock time of benchrank's capture after
the K-th exact frame (benchtools/rank.py), in its three parts.

    bench/capture_bench.py [--runs N]

On a private Xvfb as benchrank starts them, a window of the programs' size with a scene like
shardfall's (a black ground, some filled shapes) is read N times through the package's own calls:
the pixels from the X server (window_image.window_pixels), their SHA-256, and the PNG written
(window_image.write_png). Prints the median and the worst of each part and of the whole. The
capture happens while the window is paused, outside every measured frame: it adds to a job's
wall-clock time, not to its rates.

It reports and does not judge: it exits 0 whatever the figures. Nothing else should run on the
machine meanwhile.
"""

import argparse
import hashlib
import os
import statistics
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
from benchtools import processes, program_facts, window_image, xserver  # noqa: E402
from Xlib import X  # noqa: E402  (python3-xlib, which the package needs too)


def scene_window(connection, side):
    """A mapped window of side × side pixels holding a mostly black scene."""
    screen = connection.screen
    window = screen.root.create_window(0, 0, side, side, 0, screen.root_depth,
                                       background_pixel=screen.black_pixel)
    window.map()
    colours = (0xC04020, 0x20A0C0, 0xE0E0E0)
    for step, colour in enumerate(colours):
        gc = window.create_gc(foreground=colour)
        at = side // 8 * (step + 1)
        window.fill_arc(gc, at, at, side // 4, side // 6, 0, 360 * 64)
        window.fill_rectangle(gc, side - at - side // 5, at, side // 5, side // 20)
    connection.call(lambda: None, "drawing the scene", confirm=True)
    return window


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--runs", type=int, default=10)
    args = parser.parse_args()
    side = program_facts.WINDOW_SIZE
    xvfb, display = xserver.start_xvfb(side + 64)
    if xvfb is None:
        sys.exit("capture_bench: Xvfb did not start")
    parts = {"read": [], "digest": [], "png": [], "whole": []}
    try:
        connection = xserver.Connection(display)
        window = scene_window(connection, side)
        with tempfile.TemporaryDirectory() as scratch:
            path = os.path.join(scratch, "image-rank-1.png")
            for _ in range(args.runs):
                start = time.monotonic()
                width, height, rgb = window_image.window_pixels(connection, window.id)
                read = time.monotonic()
                hashlib.sha256(rgb).hexdigest()
                digest = time.monotonic()
                window_image.write_png(path, width, height, rgb)
                end = time.monotonic()
                for name, seconds in (("read", read - start), ("digest", digest - read),
                                      ("png", end - digest), ("whole", end - start)):
                    parts[name].append(seconds)
        connection.close()
    finally:
        processes.stop_process(xvfb)
    print(f"capture of a {side}x{side} window, {args.runs} runs (seconds):")
    print(f"  {'part':8}{'median':>10}{'worst':>10}")
    for name, seconds in parts.items():
        print(f"  {name:8}{statistics.median(seconds):10.4f}{max(seconds):10.4f}")


if __name__ == "__main__":
    main()
