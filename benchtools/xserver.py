"""The X servers a window rank can draw on: whether a display answers, and a private Xvfb that
ends with the rank.

Linux; Python 3 standard library, xdpyinfo (x11-utils) and Xvfb.
"""

import os
import shutil
import signal
import subprocess

from .processes import die_with_parent, stop_process


def display_works(display):
    """True when an X server answers on display."""
    if not display or not shutil.which("xdpyinfo"):
        return False
    try:
        result = subprocess.run(["xdpyinfo"], env=dict(os.environ, DISPLAY=display),
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                stdin=subprocess.DEVNULL, timeout=20)
    except subprocess.TimeoutExpired:
        return False
    return result.returncode == 0


def start_xvfb(side):
    """A private 24-bit Xvfb of side × side pixels that ends with this process; returns
    (process, display), or (None, None) when it does not start."""
    read_end, write_end = os.pipe()
    # -noreset: a server that resets whenever its last client leaves (glxinfo, each xdotool
    # call) refuses the connections that arrive meanwhile, the program's own among them.
    process = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write_end), "-screen", "0", f"{side}x{side}x24",
         "-nolisten", "tcp", "-noreset"],
        pass_fds=(write_end,), stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
        stderr=subprocess.DEVNULL, preexec_fn=die_with_parent(signal.SIGTERM))
    os.close(write_end)
    number = b""
    with os.fdopen(read_end, "rb") as pipe:
        while not number.endswith(b"\n"):
            chunk = pipe.read(1)
            if not chunk:
                break
            number += chunk
    if not number.strip().isdigit():
        stop_process(process)
        return None, None
    return process, ":" + number.decode().strip()
