"""The X servers a window rank draws on: one connection to a display through python-xlib, whose
every call is answered within a time limit or ends in an XFailure that says in one line what
failed; whether a display answers; and a private Xvfb that ends with the rank.

Linux; python3-xlib and Xvfb. The time limit runs on SIGALRM: connections are used from the
main thread only.
"""

import contextlib
import os
import signal
import subprocess

from .processes import die_with_parent, stop_process

try:
    from Xlib import error as xerror
    from Xlib.display import Display
    MISSING = None
except ImportError:
    MISSING = "python3-xlib is not installed (Debian package python3-xlib)"

# Seconds a display has to answer one call (the connection's set-up, a query, a key): an X server
# answers in well under a millisecond, so this passes only when it does not answer at all.
ANSWER_SECONDS = 10


class XFailure(Exception):
    """What failed on the way to a display or a window, in words for one line."""


class WindowGone(XFailure):
    """The window a request named is no longer there."""


def _refusal(name, what, error):
    kind = WindowGone if isinstance(error, (xerror.BadWindow, xerror.BadDrawable)) else XFailure
    return kind(f"display {name} refused {what}: {type(error).__name__}")


@contextlib.contextmanager
def time_limit(seconds, what):
    """Ends the block with XFailure(what) when it has not ended after seconds."""
    def expire(_signum, _frame):
        raise XFailure(what)
    previous = signal.signal(signal.SIGALRM, expire)
    signal.setitimer(signal.ITIMER_REAL, seconds)
    try:
        yield
    finally:
        signal.setitimer(signal.ITIMER_REAL, 0)
        signal.signal(signal.SIGALRM, previous)


class Connection:
    """One connection to a display. The errors of requests that get no reply are kept in
    errors (python-xlib would print them) for call to turn into an XFailure."""

    def __init__(self, name, seconds=ANSWER_SECONDS):
        if MISSING:
            raise XFailure(MISSING)
        self.name = name
        self.seconds = seconds
        self.errors = []
        try:
            self.display = self.call(lambda: Display(name), "opening it")
        except (ValueError, OverflowError) as error:  # a name no server can have
            raise XFailure(f"cannot open display {name}: {error}") from None
        self.display.set_error_handler(lambda error, _request: self.errors.append(error))
        self.screen = self.display.screen()
        self.root = self.screen.root

    def call(self, action, what, confirm=False):
        """action()'s result, when the display answers within the time limit. confirm: waits
        until the display has handled the requests action sent, and turns the first error among
        them into an XFailure (requests without a reply report none otherwise)."""
        self.errors.clear()
        try:
            with time_limit(self.seconds, f"display {self.name} did not answer within "
                                          f"{self.seconds:g} s ({what})"):
                result = action()
                if confirm:
                    self.display.sync()
        except xerror.DisplayError as error:
            raise XFailure(f"cannot open display {self.name}: {error}") from None
        except xerror.XError as error:
            raise _refusal(self.name, what, error) from None
        except (xerror.ConnectionClosedError, OSError) as error:
            raise XFailure(f"lost the connection to display {self.name} ({what}): "
                           f"{error}") from None
        if self.errors:
            raise _refusal(self.name, what, self.errors[0])
        return result

    def close(self):
        try:
            self.display.close()
        except (xerror.ConnectionClosedError, OSError):
            pass


def display_works(display):
    """True when an X server answers on display."""
    if not display:
        return False
    try:
        Connection(display).close()
    except XFailure:
        return False
    return True


def start_xvfb(side):
    """A private 24-bit Xvfb of side × side pixels that ends with this process; returns
    (process, display), or (None, None) when it does not start."""
    read_end, write_end = os.pipe()
    # -noreset: a server that resets whenever its last client leaves (glxinfo) refuses the
    # connections that arrive meanwhile, the program's own among them.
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
