"""Per-rank wrapper that benchjob starts through the launcher (mpirun, mpiexec or srun) on every
host.

    benchrank --dir DIR [--display auto|virtual | --displays LIST [--display-assign MODE]]
              [--vsync] [--seconds S | --frames K | --exact-frames K] [--screenshots]
              [--progress] [--require-accelerated] [--launcher mpirun|mpiexec|srun]
              -- /path/to/program

Runs the program in DIR (created when missing) with its stdout passed through byte for byte.
A window rank (rank >= 1) gets a display: the host's own when --display auto finds a working
one, otherwise a private Xvfb the size of the window that lives as long as the rank (the window
is moved into its view while the program prepares its scene); with --displays, the display that
LIST gives its host for its node-local rank. The program runs with vsync off (vblank_mode=0,
__GL_SYNC_TO_VBLANK=0) unless --vsync. Whether the window is wholly in view is checked at the
first measured frame. With --seconds or --frames the
wrapper ends the run itself by pressing Esc in the rank's window, optionally after saving a
screenshot of it. With --exact-frames it pauses the window (P) while the program is still
starting up, steps it (C) one frame at a time, each after the previous frame's block, and
presses Esc after the K-th block, having first kept the window's picture (image-rank-N.png).
The display facts and the rank's record (for shardfall also the fill path and the digest of the
workload, from shardfall-workload beside the program; the machine's state read before the
display and the program start) go to stderr as one line, what the visibility check found as
another, the picture's record and the machine's state before and after the run as more:
    benchjob-display {"rank": ..., "host": ..., "display": ..., ...}
    benchjob-display {"rank": ..., "visibility": {...}}
    benchjob-display {"rank": ..., "image": {...}}
    benchjob-display {"rank": ..., "machine_state": {"before": {...}, "after": {...}}}
With --progress, the rank's state and frames go to stderr too, for benchjob's live view
(rank_progress).
In a series whose ranks run here on private displays, the rank takes the display the series
keeps for it (series_displays) and reads its record and workload facts once per series. For
shardfall, where the rank's number buffer came from ("cache" or "fill", which the program writes
to the file named by SHARDFALL_BUFFER_SOURCE_PATH) follows its end as one more line:
    benchjob-display {"rank": ..., "buffer_source": "cache"}
Everything the wrapper does in X goes over one connection to the rank's display (python3-xlib):
a display that does not answer a call within 10 s, or a window that has not appeared 20 s after
the initialisation line of an unattended run, ends the rank at once with one line saying so, and
status 1.
A window rank whose program announces itself as process 0 belongs to a job split into
one-process jobs (a launcher whose PMI the program's MPI does not speak): it says so at once in
one line, on which benchjob stops the job, and exits with status 1:
    benchjob-split {"rank": ..., "host": ...}
With --require-accelerated a window rank whose renderer is a software one, or cannot be told,
does not start its program: it says so in one line, on which benchjob stops the job, and exits
with status 2:
    benchjob-refused {"rank": ..., "host": ..., "renderer": ...}
"""

import argparse
import hashlib
import json
import os
import selectors
import shutil
import signal
import subprocess
import sys
import tempfile
import time

from . import display_assignment
from . import launchers
from . import machine_state
from . import processes
from . import program_facts
from . import rank_lines
from . import rank_progress
from . import rank_record
from . import series_displays
from . import window_image
from . import window_keys
from . import window_view
from . import xserver
from .window_view import find_window
from .xserver import WindowGone, XFailure

# A private screen holds the window alone, moved to its corner, whatever the rank: its memory
# stays that of a screen a little larger than the window.
PRIVATE_SCREEN = program_facts.WINDOW_SIZE + 64


# Seconds a rank that refuses to run waits for benchjob to stop the job before it ends itself:
# benchjob acts on its line before the launcher tells that a process ended.
REFUSAL_WAIT = 30


def say(message):
    os.write(2, f"benchrank: {message}\n".encode())




def workload_facts(program):
    """shardfall's fill path and workload digest, from the tool built beside it."""
    if os.path.basename(program) != "shardfall":
        return {}
    facts = {"fill_path": None, "workload_digest": None}
    tool = os.path.join(os.path.dirname(program), "shardfall-workload")
    try:
        result = subprocess.run([tool], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                text=True, timeout=120)
    except (OSError, subprocess.SubprocessError) as error:
        say(f"cannot learn the workload digest from {tool}: {error}")
        return facts
    for line in result.stdout.splitlines():
        key, _, value = line.partition(" ")
        if key in facts and value:
            facts[key] = value
    if result.returncode != 0 or None in facts.values():
        say(f"{tool} gave no workload digest (exit status {result.returncode})")
    return facts


def report_buffer_source(rank, path):
    """Passes on where the rank's number buffer came from, as the program wrote it."""
    try:
        with open(path) as f:
            source = f.read().strip()
    except OSError:
        return
    if source in program_facts.BUFFER_SOURCES:
        report_display({"rank": rank, "buffer_source": source})


def report_display(fields):
    os.write(2, (rank_lines.MARKER + " " + json.dumps(fields) + "\n").encode())


def save_screenshot(connection, window, path, attempts=20):
    """None when the PNG is written, else what failed."""
    # The window may not be mapped yet right after initialisation.
    for _ in range(attempts):
        try:
            window_image.write_png(path, *window_image.window_pixels(connection, window))
            return None
        except XFailure as failure:
            failed = failure
        except OSError as error:
            return error.strerror
        time.sleep(0.25)
    return str(failed)


class Ender:
    """Presses Esc in the rank's window once its end condition is met; in exact-frames mode also
    pauses the window at start-up and steps it frame by frame."""

    POLL = 0.05  # seconds between looks for the window while the program starts
    WAIT = 20  # seconds the window has to appear once the program is initialised

    def __init__(self, args, rank, connection, directory, program):
        self.args = args
        self.rank = rank
        self.connection = connection
        self.directory = directory
        self.program = os.path.basename(program)
        self.title = program_facts.window_title(self.program, rank)
        self.init_pattern = program_facts.initialization_pattern(rank)
        self.initialised = False
        self.deadline = None
        self.blocks = 0
        self.block_ending = False
        self.window = None
        self.pressed = False
        self.shot_taken = False
        self.paused = False
        self.pausing = False
        self.captured = False

    @property
    def active(self):
        return any(value is not None
                   for value in (self.args.seconds, self.args.frames, self.args.exact_frames))

    @property
    def exact(self):
        return self.args.exact_frames is not None

    def on_line(self, line):
        if not self.active:
            return
        if not self.initialised and self.init_pattern.fullmatch(line):
            self.initialised = True
            if self.args.seconds is not None:
                self.deadline = time.monotonic() + self.args.seconds
            if self.exact and self.paused:
                self.key("c")
            elif self.exact and not self.pausing:
                self.pause(None, timeout=self.WAIT)
            else:
                # The window exists before this line; one that cannot be found now never will.
                self.window_id()
            return
        if line == "" and self.block_ending:
            self.blocks += 1
            limit = self.args.exact_frames if self.exact else self.args.frames
            if limit is not None and self.blocks >= limit:
                self.press()
            elif self.pressed:
                # Esc was sent already; send it again in case it got lost.
                self.press()
            elif self.exact and self.paused:
                self.key("c")
        self.block_ending = program_facts.is_block_end(self.program, line)

    def timeout(self):
        """Seconds until the next tick is due (None: none pending)."""
        if self.exact and not self.paused:
            return self.POLL
        if self.deadline is None or self.pressed:
            return None
        return max(0.0, self.deadline - time.monotonic())

    def on_tick(self, drain):
        if self.exact and not self.paused:
            self.pause(drain, timeout=0)
        if self.deadline is not None and not self.pressed and time.monotonic() >= self.deadline:
            self.press()

    def pause(self, drain, timeout):
        """P in the window as soon as it exists. The program reads no key before its main loop,
        which starts only after the initialisation line: when that line is not among the
        output written before P was delivered, the first animation step never runs."""
        if self.window is None:
            self.window = find_window(self.connection, self.title, timeout)
            if self.window is None:
                if timeout:
                    raise XFailure(f"window {self.title!r} did not appear within {timeout} s; "
                                   "cannot pause it")
                return
        self.pausing = True
        self.key("p")
        if drain is not None:
            drain()
        self.paused = True
        if self.initialised:
            say(f"rank {self.rank}: paused only after the animation had begun; this rank may "
                f"draw more than {self.args.exact_frames} frames")
            self.key("c")

    def window_id(self):
        """The window, looked for until it appears; XFailure when it does not."""
        if self.window is None:
            self.window = find_window(self.connection, self.title, self.WAIT)
            if self.window is None:
                raise XFailure(f"window {self.title!r} did not appear within {self.WAIT} s; "
                               "cannot end the run")
        return self.window

    def key(self, name):
        window_keys.press(self.connection, self.window_id(), name)

    def capture(self, window):
        """The window's picture, taken while it is paused on its K-th measured frame (no frame
        is being drawn), into DIR/image-rank-N.png, and its record for job.json."""
        name = f"image-rank-{self.rank}.png"
        try:
            width, height, rgb = window_image.window_pixels(self.connection, window)
            window_image.write_png(os.path.join(self.directory, name), width, height, rgb)
        except XFailure as failure:
            say(f"rank {self.rank}: no picture of the window: {failure}")
            return
        except OSError as error:
            say(f"rank {self.rank}: no picture of the window: {name}: {error.strerror}")
            return
        report_display({"rank": self.rank, "image": {
            "sha256": hashlib.sha256(rgb).hexdigest(), "width": width, "height": height,
            "file": name}})

    def press(self):
        window = self.window_id()
        if self.exact and not self.captured:
            self.captured = True
            self.capture(window)
        if self.args.screenshots and not self.shot_taken:
            self.shot_taken = True
            path = os.path.join(self.directory, f"screenshot-rank{self.rank}.png")
            failed = save_screenshot(self.connection, window, path)
            if failed:
                say(f"rank {self.rank}: could not save {path}: {failed}")
        try:
            self.key("Escape")
        except WindowGone:
            # The window is gone: closed by the user or the window manager (the program ends
            # that rank's run by itself), or ended by an earlier Esc. No run is left to end.
            pass
        self.pressed = True


def parse_args(argv):
    parser = argparse.ArgumentParser(prog="benchrank")
    parser.add_argument("--dir", required=True)
    parser.add_argument("--display", choices=("auto", "virtual"), default="auto")
    parser.add_argument("--displays", type=display_assignment.parse_displays)
    parser.add_argument("--display-assign", choices=display_assignment.MODES,
                        default=display_assignment.MODES[0])
    parser.add_argument("--vsync", action="store_true")
    end = parser.add_mutually_exclusive_group()
    end.add_argument("--seconds", type=float)
    end.add_argument("--frames", type=int)
    end.add_argument("--exact-frames", type=int)
    parser.add_argument("--screenshots", action="store_true")
    parser.add_argument("--progress", action="store_true")
    parser.add_argument("--require-accelerated", action="store_true")
    parser.add_argument("--launcher", choices=launchers.LAUNCHERS, default="mpirun")
    parser.add_argument("program", nargs=1)
    return parser.parse_args(argv)


class LineWatcher:
    """A watcher of the program's lines that keeps no time of its own."""

    def __init__(self, on_line):
        self.on_line = on_line

    def timeout(self):
        return None

    def on_tick(self, _drain):
        pass


def pass_through(child, *watchers):
    """Copies the child's stdout to ours unchanged and feeds its lines to the watchers."""
    out_fd = sys.stdout.fileno()
    in_fd = child.stdout.fileno()
    selector = selectors.DefaultSelector()
    selector.register(in_fd, selectors.EVENT_READ)
    state = {"pending": b"", "stdout_open": True, "ended": False}

    def pump(timeout):
        """Reads and passes on what the child wrote, waiting up to timeout; True when
        something was read."""
        if state["ended"] or not selector.select(timeout):
            return False
        chunk = os.read(in_fd, 65536)
        if not chunk:
            state["ended"] = True
            return False
        if state["stdout_open"]:
            try:
                view = memoryview(chunk)
                while view:
                    written = os.write(out_fd, view)
                    view = view[written:]
            except (BrokenPipeError, OSError):
                state["stdout_open"] = False
        *lines, state["pending"] = (state["pending"] + chunk).split(b"\n")
        for line in lines:
            for watcher in watchers:
                watcher.on_line(line.decode(errors="replace"))
        return True

    def drain():
        while pump(0):
            pass

    while not state["ended"]:
        timeouts = [t for t in (watcher.timeout() for watcher in watchers) if t is not None]
        pump(min(timeouts) if timeouts else None)
        for watcher in watchers:
            if not state["ended"]:
                watcher.on_tick(drain)
    selector.close()


def run(argv):
    args = parse_args(argv)
    program = os.path.abspath(args.program[0])
    rank, local_rank = launchers.process_place(os.environ, args.launcher)
    host = rank_lines.short_host_name()
    if rank is None:
        say(f"on {host}: no MPI rank in the environment "
            f"({', '.join(launchers.rank_variables(args.launcher))}); "
            "start it through mpirun, mpiexec or srun")
        return 1
    place = {"rank": rank, "local_rank": local_rank, "host": host}
    place.update(launchers.slurm_rank_facts(os.environ))
    slurm = launchers.slurm_job_facts(os.environ)
    directory = os.path.abspath(args.dir)
    try:
        os.makedirs(directory, exist_ok=True)
        os.chdir(directory)
    except OSError as error:
        say(f"rank {rank} on {host}: cannot use {directory}: {error.strerror}")
        return 1
    if not os.access(program, os.X_OK):
        say(f"rank {rank} on {host}: {program} not found or not executable")
        return 127

    if rank == 0:
        # Process 0 only prints: no display, nothing to watch.
        report_display(dict(place, display=None, slurm=slurm))
        sys.stdout.flush()
        processes.signal_when_parent_dies(signal.SIGTERM)
        os.execv(program, [program])

    # Signals are forwarded from here on; the waiting happens on the way out of main.
    running = {}
    interrupted = []

    def forward(signum, _frame):
        interrupted.append(signum)
        for name in ("program", "xvfb"):
            process = running.get(name)
            if process is not None and process.poll() is None:
                process.send_signal(signum if name == "program" else signal.SIGTERM)

    for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
        signal.signal(sig, forward)
    processes.signal_when_parent_dies(signal.SIGTERM)

    if xserver.MISSING:
        say(f"rank {rank} on {host}: {xserver.MISSING}")
        return 1
    # Before this rank's own display and program add to the load.
    state_before = machine_state.read_state()
    # The rank's one connection to its display: for the window's search, move, visibility
    # check, keys and picture.
    xvfb = None
    connection = None
    display = os.environ.get("DISPLAY")
    # A display of the series' own (series_displays), private to this rank like its own Xvfb.
    series = series_displays.assigned(os.environ, host, rank)
    if series is not None:
        try:
            connection = xserver.Connection(series.display)
            display = series.display
        except XFailure as failure:
            say(f"rank {rank} on {host}: the series' display {series.display} does not answer "
                f"({failure}); starting one of its own")
            series = None
    if series is None and args.displays:
        display = display_assignment.assign_display(args.displays, host, local_rank,
                                                    display_assignment.local_size(),
                                                    args.display_assign)
        try:
            connection = xserver.Connection(display) if display else None
        except XFailure as failure:
            say(f"rank {rank} on {host}: --displays gives this host no working display "
                f"({failure})")
            return 1
        if connection is None:
            say(f"rank {rank} on {host}: --displays gives this host no working display "
                "(none named)")
            return 1
    elif series is None and args.display == "auto" and display:
        try:
            connection = xserver.Connection(display)
        except XFailure:
            pass  # a private Xvfb instead
    if connection is None and not args.displays:
        if not shutil.which("Xvfb"):
            say(f"rank {rank} on {host}: no working display and no Xvfb")
            return 1
        xvfb, display = xserver.start_xvfb(PRIVATE_SCREEN)
        if xvfb is None:
            say(f"rank {rank} on {host}: Xvfb did not start")
            return 1
        running["xvfb"] = xvfb
        try:
            connection = xserver.Connection(display)
        except XFailure as failure:
            processes.stop_process(xvfb)
            say(f"rank {rank} on {host}: its private Xvfb does not answer ({failure})")
            return 1

    private = xvfb is not None or series is not None
    environment = rank_record.program_environment(os.environ, args.vsync)
    environment["DISPLAY"] = display
    facts = dict(place, display=display, virtual=private, slurm=slurm)

    def read_facts():
        found = rank_record.rank_record(program, display, environment, args.vsync)
        found.update(workload_facts(program))
        return found

    if series is not None:
        # Read once per display and series: they depend on the display, the program and the
        # variables that steer GL and shardfall, all the same from run to run of a side.
        depends_on = [program, os.stat(program).st_mtime_ns, args.vsync,
                      {name: value for name, value in environment.items()
                       if name in rank_record.gl_environment(environment) or
                       name.startswith("SHARDFALL_")}]
        facts.update(series_displays.remembered(series.facts, display, depends_on, read_facts))
    else:
        facts.update(read_facts())
    facts["machine_state"] = {"before": state_before, "after": None}
    if args.require_accelerated and not rank_record.is_accelerated(facts["gl_renderer"]):
        # benchjob stops the whole job on this line; the programs of the ranks that passed
        # wait in MPI's start-up for this one, which never starts.
        os.write(2, (rank_lines.REFUSED_MARKER + " " + json.dumps(
            {"rank": rank, "host": host, "renderer": facts["gl_renderer"]}) + "\n").encode())
        connection.close()
        processes.stop_process(xvfb)
        deadline = time.monotonic() + REFUSAL_WAIT
        while not interrupted and time.monotonic() < deadline:
            time.sleep(0.05)
        return 2
    report_display(facts)
    source_file = None
    if os.path.basename(program) == "shardfall":
        # Where the rank's number buffer came from, written by the program itself.
        handle, source_file = tempfile.mkstemp(prefix="shardfall-buffer-source.")
        os.close(handle)
        environment[program_facts.BUFFER_SOURCE_VARIABLE] = source_file

    child = None
    status = 128 + signal.SIGTERM
    split = []
    try:
        if interrupted:
            return 128 + interrupted[0]
        # close_fds=False: MPICH's ranks reach their launcher through an inherited PMI_FD.
        child = subprocess.Popen([program], cwd=directory, env=environment,
                                 stdout=subprocess.PIPE, close_fds=False,
                                 preexec_fn=processes.die_with_parent(signal.SIGKILL))
        running["program"] = child
        ender = Ender(args, rank, connection, directory, program)
        progress = (rank_progress.RankProgress(rank, rank_progress.emit_to_stderr)
                    if args.progress else None)

        def on_line(line):
            # This program took itself for process 0: the launcher started it as a job of
            # its own.
            if line == program_facts.INITIALIZING and not split:
                split.append(line)
                os.write(2, (rank_lines.SPLIT_MARKER + " " +
                             json.dumps({"rank": rank, "host": host}) + "\n").encode())
            if progress is not None:
                progress.on_line(line)

        def report_visibility(found):
            fields = {"rank": rank, "visibility": found}
            if private:
                # What the private display costs, its window drawn.
                fields["xvfb_resident_kb"] = processes.resident_kb(
                    xvfb.pid if xvfb is not None else series.pid)
            report_display(fields)

        # A private screen is only as large as the window: the window is moved into its view.
        keeper = window_view.ViewKeeper(connection, ender.title, rank, move=private,
                                        report=report_visibility)
        try:
            pass_through(child, keeper, ender, LineWatcher(on_line))
        except XFailure as failure:
            # The run cannot be steered or checked: it ends here, saying why.
            say(f"rank {rank} on {host}: {failure}")
            processes.stop_process(child, grace=3)
            return 1
        status = child.wait()
        if progress is not None:
            progress.on_exit()
        if source_file is not None:
            report_buffer_source(rank, source_file)
    finally:
        if source_file is not None:
            os.remove(source_file)
        if child is not None and child.poll() is None:
            processes.stop_process(child, grace=3)
        connection.close()
        processes.stop_process(xvfb)
        if child is not None:
            report_display({"rank": rank, "machine_state": {
                "before": state_before, "after": machine_state.read_state()}})
    if split:
        return 1
    if status < 0:
        status = 128 - status
    return status


def main():
    """benchrank's entry point: its exit status."""
    return run(sys.argv[1:])
