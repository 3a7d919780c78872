"""The launcher's side of X over one python-xlib connection a rank, and its failures: the
picture of a window as RGB rows and as a PNG, keys as the window receives them, a display that
does not answer and a window that never appears (each ends in one line, in seconds), and a job
that runs with none of xdotool, xwininfo, xdpyinfo or ImageMagick's import, and without
glxinfo's GL facts."""

import json
import os
import shlex
import socket
import subprocess
import sys
import time
import unittest
from unittest import mock

from Xlib import X, XK

import rig
from benchtools import program_facts, rank_lines, window_image, window_keys, window_view, xserver
from test_launcher import LAUNCHER, LauncherTestCase

# What the job must do without: stand-ins that fail as a broken installation's would.
X_COMMANDS = ("xdotool", "xwininfo", "xdpyinfo", "import")


class SilentDisplay:
    """A display that takes connections and never answers them: a listening socket where X
    clients look for display :N, its number held by a lock file as an X server holds it."""

    def __init__(self):
        for number in range(400, 600):
            lock = f"/tmp/.X{number}-lock"
            path = f"/tmp/.X11-unix/X{number}"
            try:
                fd = os.open(lock, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o444)
            except FileExistsError:
                continue
            os.write(fd, f"{os.getpid():>10}\n".encode())
            os.close(fd)
            if os.path.exists(path):
                os.unlink(lock)
                continue
            self.lock, self.path, self.name = lock, path, f":{number}"
            self.socket = socket.socket(socket.AF_UNIX)
            self.socket.bind(path)
            self.socket.listen(64)
            return
        raise RuntimeError("no free display number for a silent display")

    def close(self):
        self.socket.close()
        for path in (self.path, self.lock):
            os.unlink(path)


def test_window(connection, title, width, height):
    """A mapped window of the test's own, titled title, on a black background."""
    screen = connection.screen
    window = connection.root.create_window(
        0, 0, width, height, 0, screen.root_depth, X.InputOutput, X.CopyFromParent,
        background_pixel=0, event_mask=X.KeyPressMask | X.KeyReleaseMask | X.ExposureMask)
    window.set_wm_name(title)
    window.map()
    connection.display.sync()
    return window


class WindowOverXlib(rig.JobTestCase):
    def connect(self):
        connection = xserver.Connection(self.display)
        self.addCleanup(connection.close)
        return connection

    def test_picture_is_rgb_rows_top_to_bottom_and_its_png_holds_them(self):
        connection = self.connect()
        window = test_window(connection, "picture", 7, 5)
        rig.wait_until(lambda: window_view.window_state(connection, window.id)["map_state"]
                       == "IsViewable", 30, "the window mapped")
        # A pixel of its own colour in three corners: rows and channels out of order show.
        corners = {(0, 0): (0xFF, 0x80, 0x01), (6, 0): (0x02, 0xFE, 0x40), (0, 4): (0x10, 0x20, 0xF0)}
        for (x, y), (r, g, b) in corners.items():
            gc = window.create_gc(foreground=(r << 16) | (g << 8) | b)
            window.fill_rectangle(gc, x, y, 1, 1)
        connection.display.sync()
        expected = bytearray(7 * 5 * 3)
        for (x, y), colour in corners.items():
            expected[(y * 7 + x) * 3:(y * 7 + x) * 3 + 3] = bytes(colour)
        # Read whole, and in strips of two rows, the last one short.
        for strip in (window_image.STRIP_BYTES, 2 * 7 * 4):
            with self.subTest(strip_bytes=strip), \
                    mock.patch.object(window_image, "STRIP_BYTES", strip):
                width, height, rgb = window_image.window_pixels(connection, window.id)
                self.assertEqual((width, height), (7, 5))
                self.assertEqual(rgb, bytes(expected))
        # ImageMagick reads the PNG back to the same bytes.
        path = os.path.join(self.workdir, "picture.png")
        window_image.write_png(path, width, height, rgb)
        decoded = subprocess.run(["convert", path, "-depth", "8", "rgb:-"], capture_output=True,
                                 timeout=60)
        self.assertEqual(decoded.returncode, 0, decoded.stderr)
        self.assertEqual(decoded.stdout, rgb)

    def test_keys_arrive_in_the_window_as_pressed_and_released(self):
        connection = self.connect()
        listener = xserver.Connection(self.display)
        self.addCleanup(listener.close)
        window = test_window(listener, "keys", 50, 50)
        for name in ("Escape", "p", "c", "C"):
            with self.subTest(key=name):
                window_keys.press(connection, window.id, name)
                received = []
                while len(received) < 2:
                    event = listener.display.next_event()
                    if event.type in (X.KeyPress, X.KeyRelease):
                        received.append(event)
                self.assertEqual([e.type for e in received], [X.KeyPress, X.KeyRelease])
                for event in received:
                    shifted = 1 if event.state & X.ShiftMask else 0
                    keysym = listener.display.keycode_to_keysym(event.detail, shifted)
                    self.assertEqual(keysym, XK.string_to_keysym(name))
                    self.assertEqual(event.window.id, window.id)
        # A key for a window that is gone says so.
        window.destroy()
        listener.display.sync()
        with self.assertRaisesRegex(xserver.WindowGone, r"refused the key p in window 0x"):
            window_keys.press(connection, window.id, "p")

    def test_a_display_that_does_not_answer_fails_in_seconds(self):
        silent = SilentDisplay()
        self.addCleanup(silent.close)
        start = time.monotonic()
        with self.assertRaisesRegex(xserver.XFailure, rf"^display {silent.name} did not answer "
                                                      r"within 1 s \(opening it\)$"):
            xserver.Connection(silent.name, seconds=1)
        self.assertLess(time.monotonic() - start, 30)
        self.assertFalse(xserver.display_works(":" + str(10 ** 6)))


def stand_in(directory, name, script):
    path = os.path.join(directory, name)
    with open(path, "w") as f:
        f.write(script)
    os.chmod(path, 0o755)
    return path


class FailuresEndTheRank(LauncherTestCase):
    def test_a_display_that_does_not_answer_is_named(self):
        silent = SilentDisplay()
        self.addCleanup(silent.close)
        refused = self.launch("--np", "2", "--exact-frames", "1", "--displays", silent.name,
                              "lanternis")
        self.assertEqual(refused.wait(120), 2)
        self.assertEqual(refused.stderr(),
                         f"benchjob: display {silent.name} (from --displays) does not answer\n")
        # The rank says the same on a host where benchjob cannot look: the command benchjob
        # would run, run without it.
        dry = subprocess.run([sys.executable, LAUNCHER, "--dry-run", "--np", "2",
                              "--exact-frames", "1", "--displays", silent.name,
                              "--outdir", "job", "lanternis"],
                             cwd=self.workdir, env=self.environment(), capture_output=True,
                             text=True, timeout=60)
        self.assertEqual(dry.returncode, 0, dry.stderr)
        ranks = subprocess.run(shlex.split(dry.stdout), cwd=self.workdir,
                               env=self.environment(), capture_output=True, text=True,
                               timeout=240)
        self.assertNotEqual(ranks.returncode, 0)
        self.assertRegex(ranks.stderr, rf"(?m)^benchrank: rank 1 on \S+: --displays gives this "
                                       rf"host no working display \(display {silent.name} did "
                                       r"not answer within \d+ s \(opening it\)\)$")

    def test_a_window_that_never_appears_ends_the_rank(self):
        # A program that says it is initialised and never opens its window.
        build = os.path.join(self.workdir, "build")
        os.makedirs(os.path.join(build, "lanternis"))
        line = program_facts.initialization_line(1, "standin", 0.5)
        stand_in(os.path.join(build, "lanternis"), "lanternis",
                 '#!/bin/sh\n[ "${OMPI_COMM_WORLD_RANK:-$PMI_RANK}" = 1 ] || exit 0\n'
                 f"printf '%s\\n' {shlex.quote(line)}\nexec sleep 600\n")
        title = program_facts.window_title("lanternis", 1)
        host = rank_lines.short_host_name()
        cases = [(["--exact-frames", "3"], "cannot pause it"),
                 (["--frames", "2"], "cannot end the run")]
        for args, consequence in cases:
            with self.subTest(args=args):
                job = self.launch("--np", "2", *args, "--display", "virtual",
                                  "--outdir", os.path.join(self.workdir, args[0][2:]),
                                  "lanternis", env=self.environment(BENCH_BUILD_DIR=build))
                self.assertNotEqual(job.wait(180), 0)
                lines = [line for line in job.stderr().splitlines()
                         if line.startswith("benchrank:")]
                self.assertEqual(len(lines), 1, job.stderr())
                self.assertEqual(lines[0], f"benchrank: rank 1 on {host}: window {title!r} did "
                                           f"not appear within 20 s; {consequence}")

    def test_a_job_needs_no_x_command_line_tools_and_says_when_gl_facts_are_missing(self):
        # Each tool there, and failing, as a broken installation's would; glxinfo too.
        tools = os.path.join(self.workdir, "tools")
        os.mkdir(tools)
        for name in X_COMMANDS + ("glxinfo",):
            stand_in(tools, name, "#!/bin/sh\nexit 127\n")
        directory = os.path.join(self.workdir, "job")
        # The launcher by its name: Open MPI's, started by its absolute path, would put its own
        # folder (where the real tools are) first on the ranks' PATH.
        launcher = os.path.basename(rig.MPIEXEC)
        # A display of the host's, named: it must not pass for one that does not answer.
        job = self.launch("--np", "2", "--exact-frames", "3", "--screenshots", "--displays",
                          self.display, "--outdir", directory, "shardfall",
                          env=self.environment(PATH=tools + os.pathsep + os.environ["PATH"],
                                               BENCH_MPIEXEC=launcher))
        self.assertEqual(job.wait(300), 0, job.stderr()[-3000:])
        with open(os.path.join(directory, "job.json")) as f:
            (entry,) = json.load(f)["displays"]
        self.assertEqual((entry["display"], entry["gl_renderer"]), (self.display, None))
        self.assertIs(entry["visibility"]["fully_visible"], True)
        self.assertRegex(job.stdout(), r"(?m)^  job: warning: rank 1 @ \S+: renderer unknown ")
        picture = os.path.join(directory, "screenshot-rank1.png")
        size = subprocess.run(["identify", "-format", "%w %h", picture], capture_output=True,
                              text=True, timeout=60)
        self.assertEqual(size.stdout, "1440 1440", size.stderr)


if __name__ == "__main__":
    unittest.main()
