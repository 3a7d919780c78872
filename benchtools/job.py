"""Runs shardfall or lanternis as an MPI job, keeps every file of the job in one folder and
reports on it.

    benchjob [--np N] [--hostfile FILE] [--seconds S | --frames K | --exact-frames K]
             [--display auto|virtual | --displays LIST [--display-assign MODE]] [--vsync]
             [--outdir DIR] [--screenshots] [--console] [--require-accelerated] [--dry-run]
             [--mpiexec PATH] [--launcher mpiexec|srun]
             [--runs N [--ab [--base-env K=V]... [--new-env K=V]...
                             [--fail-on COND]... [--threshold PCT]]]
             shardfall|lanternis [-- extra launcher arguments]

Every rank runs under benchrank, which gives each window rank a display (the host's own, one of
--displays, or a private Xvfb) and, with --seconds or --frames, ends its run by pressing Esc in
its window; with --exact-frames it pauses each window at start-up and steps it K frames, one at
a time, keeping each window's picture after its K-th frame. Every rank runs with vsync off
unless --vsync. Each window rank records the machine's state before and after its run.
--require-accelerated refuses, in one line and with exit status 2, a job in which a window
rank's renderer is a software one: the job is stopped before any program measures a frame.
The programs read keys between frames, so a slow frame (seconds each in software rendering)
delays the end by up to one frame.
On a terminal, a live view shows each window rank's state and frames instead of the ranks'
interleaved console (--console shows the console); the console always goes to DIR/console.txt.
The folder gets the results files, job.json and the report (report.svg, report.html). Exit
status: the launcher's.
--runs and --ab make a series of such jobs (run_series.py); --ab --fail-on exits with status 3
when the comparison meets the condition.
The launcher is Open MPI's mpirun or MPICH's mpiexec (Hydra), told apart by its --version;
it must be of the MPI the program is built with. Or it is Slurm's srun, with the PMI plugin of
the program's MPI. A job whose processes each start a job of their own is stopped and refused.
The programs are looked for next to this launcher (installed), in $BENCH_BUILD_DIR, in the
build folders of the source tree, then on PATH.
"""

import argparse
import datetime
import glob
import json
import os
import re
import select
import shlex
import shutil
import signal
import subprocess
import sys
import threading
import time

from . import display_assignment
from . import job_environment
from . import job_folder
from . import job_store
from . import json_names
from . import launchers
from . import live_view
from . import processes
from . import program_facts
from . import rank_lines
from . import rank_progress
from . import rank_record
from . import report_files
from . import run_series
from . import series_displays
from . import series_resume
from . import standard_streams
from . import xserver

# The source tree, whose build folders hold the programs until they are installed.
REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def launcher_path():
    """The entry point that runs: benchjob beside this package in the source tree, in bin/ beside
    the programs once installed."""
    return os.path.realpath(sys.argv[0])


def fail(message, status=2):
    sys.stderr.write(f"benchjob: {message}\n")
    sys.exit(status)


def build_dirs():
    """Build folders to search, the preferred first."""
    dirs = []
    if os.environ.get("BENCH_BUILD_DIR"):
        dirs.append(os.environ["BENCH_BUILD_DIR"])
    main_build = os.path.join(REPO, "build")
    dirs.append(main_build)
    others = [d for d in glob.glob(os.path.join(REPO, "build*")) if d != main_build]
    others.sort(key=lambda d: os.path.getmtime(d), reverse=True)
    return dirs + others


def find_tool(name, build_subdir):
    """Next to the launcher, then in a build folder, then on PATH."""
    candidates = [os.path.join(os.path.dirname(launcher_path()), name)]
    candidates += [os.path.join(d, build_subdir, name) for d in build_dirs()]
    for path in candidates:
        if os.path.isfile(path) and os.access(path, os.X_OK):
            return os.path.abspath(path)
    return shutil.which(name)


def physical_cores():
    """Open MPI gives one slot per core, not per hardware thread."""
    cores = set()
    try:
        cpus = sorted(os.sched_getaffinity(0))
    except AttributeError:
        cpus = list(range(os.cpu_count() or 1))
    for cpu in cpus:
        base = f"/sys/devices/system/cpu/cpu{cpu}/topology/"
        try:
            with open(base + "physical_package_id") as f:
                package = f.read().strip()
            with open(base + "core_id") as f:
                core = f.read().strip()
        except OSError:
            return len(cpus) or 1
        cores.add((package, core))
    return len(cores) or 1


def hostfile_slots(path):
    """Sum of the slots of a hostfile: slots=N (Open MPI) or host:N (MPICH) per host line, 1
    where none is given."""
    total = 0
    with open(path) as f:
        for line in f:
            line = line.split("#", 1)[0].strip()
            if not line:
                continue
            match = (re.search(r"\bslots\s*=\s*(\d+)", line) or
                     re.match(r"[^\s:]+:(\d+)(?:\s|$)", line))
            total += int(match.group(1)) if match else 1
    return total


# The launchers by the MPI they belong to: what their --version says, and the library a
# program built with that MPI links.
IMPLEMENTATIONS = {
    "openmpi": {"name": "Open MPI", "version": re.compile(r"Open MPI|OpenRTE"),
                "library": re.compile(r"libmpi\.so\.40\b|libopen-(?:rte|pal)\.so\.\d+"),
                "launcher": "mpirun.openmpi"},
    "mpich": {"name": "MPICH", "version": re.compile(r"HYDRA|MPICH"),
              "library": re.compile(r"libmpich\.so\.\d+"), "launcher": "mpiexec.mpich"},
}


def launcher_implementation(mpiexec):
    """"openmpi" or "mpich" from the launcher's --version; None when it says neither."""
    try:
        result = subprocess.run([mpiexec, "--version"], capture_output=True, text=True,
                                errors="replace", stdin=subprocess.DEVNULL, timeout=60)
    except (OSError, subprocess.TimeoutExpired):
        return None
    for kind, facts in IMPLEMENTATIONS.items():
        if facts["version"].search(result.stdout + result.stderr):
            return kind
    return None


def program_implementation(program):
    """(kind, library) of the MPI the program is linked with, from ldd; (None, None) when it
    cannot be told."""
    try:
        result = subprocess.run(["ldd", program], capture_output=True, text=True,
                                errors="replace", stdin=subprocess.DEVNULL, timeout=60)
    except (OSError, subprocess.TimeoutExpired):
        return None, None
    for kind, facts in IMPLEMENTATIONS.items():
        match = facts["library"].search(result.stdout)
        if match:
            return kind, match.group(0)
    return None, None


def parse_args(argv):
    if "--" in argv:
        split = argv.index("--")
        argv, extra = argv[:split], argv[split + 1:]
    else:
        extra = []
    parser = argparse.ArgumentParser(
        prog="benchjob", description="Run shardfall or lanternis as an MPI job.",
        epilog="Arguments after -- go to the launcher unchanged.", allow_abbrev=False)
    parser.add_argument("--np", type=int, default=2, help="number of processes (default 2)")
    parser.add_argument("--hostfile",
                        help="hostfile in the launcher's format (Open MPI: host slots=N; "
                             "MPICH: host:N)")
    end = parser.add_mutually_exclusive_group()
    end.add_argument("--seconds", type=float,
                     help="press Esc in each window S seconds after it is initialised")
    end.add_argument("--frames", type=int, help="press Esc in each window after K frames")
    end.add_argument("--exact-frames", type=int, metavar="K",
                     help="pause each window at start-up, step it K frames one at a time, "
                          "then press Esc: exactly K measured frames")
    where = parser.add_mutually_exclusive_group()
    where.add_argument("--display", choices=("auto", "virtual"), default="auto",
                       help="auto: the host's display when it works, else Xvfb; "
                            "virtual: always a private Xvfb")
    where.add_argument("--displays", metavar="LIST", type=display_assignment.parse_displays,
                       help="displays for the ranks by node-local rank, e.g. :0.0,:0.1 or "
                            "node3=:0.0,node3=:0.1,:0 (a host's own entries first)")
    parser.add_argument("--display-assign", choices=display_assignment.MODES,
                        default=display_assignment.MODES[0],
                        help="with --displays: round-robin (default) or contiguous blocks")
    parser.add_argument("--vsync", action="store_true",
                        help="leave vsync to the user's setting (default: every rank runs with "
                             "vblank_mode=0 and __GL_SYNC_TO_VBLANK=0)")
    parser.add_argument("--outdir", help="job folder (default ./<program>-YYYYMMDD-HHMMSS)")
    parser.add_argument("--screenshots", action="store_true",
                        help="save a PNG of each window before ending it")
    parser.add_argument("--console", action="store_true",
                        help="stream the ranks' console as it comes instead of the live view "
                             "that a terminal gets")
    parser.add_argument("--require-accelerated", action="store_true",
                        help="refuse the job, before any frame is measured, when a rank's "
                             "renderer is a software one (llvmpipe, softpipe, swrast) or "
                             "cannot be told")
    parser.add_argument("--no-page", action="store_true",
                        help="write no report page or plot (a series' runs, unless --run-pages)")
    parser.add_argument("--dry-run", action="store_true",
                        help="print the launcher command and exit")
    parser.add_argument("--mpiexec", default=os.environ.get("BENCH_MPIEXEC") or "mpirun",
                        help="MPI launcher: Open MPI's mpirun or MPICH's mpiexec "
                             "(default $BENCH_MPIEXEC, else mpirun)")
    parser.add_argument("--launcher", choices=("mpiexec", "srun"), default="mpiexec",
                        help="mpiexec: the MPI launcher of --mpiexec; srun: Slurm's srun with "
                             "the PMI plugin of the program's MPI (default mpiexec)")
    run_series.add_options(parser)
    job_store.add_options(parser)
    parser.add_argument("program", choices=program_facts.PROGRAMS)
    args = parser.parse_args(argv)
    run_series.check_options(parser, args)
    args.extra = extra
    args.live = False  # main turns the live view on for a terminal
    if not 2 <= args.np <= program_facts.MAX_RANKS:
        # Rank 0 only announces; the windows are ranks 1 and up, and the programs refuse more.
        fail(f"--np {args.np}: a job has 2 to {program_facts.MAX_RANKS} processes (rank 0 and "
             "at least one window rank)")
    if args.seconds is not None and args.seconds < 0:
        parser.error("--seconds must not be negative")
    if args.frames is not None and args.frames < 1:
        parser.error("--frames must be at least 1")
    if args.exact_frames is not None and args.exact_frames < 1:
        parser.error("--exact-frames must be at least 1")
    args.unattended = any(value is not None
                          for value in (args.seconds, args.frames, args.exact_frames))
    if args.screenshots and not args.unattended:
        parser.error("--screenshots needs --seconds, --frames or --exact-frames")
    return args


def new_job_dir(program):
    stamp = datetime.datetime.now().strftime("%Y%m%d-%H%M%S")
    base = os.path.abspath(f"{program}-{stamp}")
    path, n = base, 1
    while True:
        try:
            os.mkdir(path)
            return path
        except FileExistsError:
            n += 1
            path = f"{base}-{n}"
        except OSError as error:
            fail(f"cannot make the job folder {path} ({error.strerror}); name one with --outdir")


def number(value):
    return int(value) if float(value).is_integer() else value


def launcher_name(args, kind):
    """srun, mpirun or mpiexec: the launcher as job.json records it and benchrank is told."""
    return "srun" if args.launcher == "srun" else launchers.MPI_LAUNCHER[kind]


def on_this_host(args):
    """Whether every rank runs on this host: mpirun or mpiexec with no hostfile and no hosts."""
    return (args.launcher != "srun" and not args.hostfile and
            not {"--host", "-H", "-host", "-hosts"} & set(args.extra))


def mpirun_command(args, kind, program, wrapper, directory):
    command = [args.mpiexec]
    if args.launcher == "srun":
        command = launchers.srun_command("srun", args.np, launchers.PMI_PLUGINS.get(kind),
                                         args.extra)
    elif kind == "openmpi":
        slots = hostfile_slots(args.hostfile) if args.hostfile else physical_cores()
        if os.geteuid() == 0:
            command.append("--allow-run-as-root")
        if args.np > slots:
            command.append("--oversubscribe")
        command += ["-np", str(args.np)]
        if args.hostfile:
            command += ["--hostfile", os.path.abspath(args.hostfile)]
        if on_this_host(args):
            command += launchers.one_host_components(args.extra, os.environ)
    else:
        # Hydra runs as root and past the slots as it is; -genvall hands the launcher's whole
        # environment to the ranks on every host.
        command += ["-genvall", "-n", str(args.np)]
        if args.hostfile:
            command += ["-f", os.path.abspath(args.hostfile)]
    command += args.extra
    command += [wrapper, "--dir", directory]
    if args.displays:
        listed = ",".join(f"{host}={display}" if host else display
                          for host, display in args.displays)
        command += ["--displays", listed, "--display-assign", args.display_assign]
    else:
        command += ["--display", args.display]
    command += ["--launcher", launcher_name(args, kind)]
    if args.vsync:
        command.append("--vsync")
    if args.seconds is not None:
        command += ["--seconds", str(number(args.seconds))]
    elif args.frames is not None:
        command += ["--frames", str(args.frames)]
    elif args.exact_frames is not None:
        command += ["--exact-frames", str(args.exact_frames)]
    if args.screenshots:
        command.append("--screenshots")
    if args.live:
        command.append("--progress")
    if args.require_accelerated:
        command.append("--require-accelerated")
    command += ["--", program]
    return command


def iso_now():
    return datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%dT%H:%M:%SZ")


def wrapper_line(line):
    """(marker, fields) of a line a wrapper wrote for benchjob; None for any other line."""
    for marker in (rank_lines.MARKER, rank_lines.SPLIT_MARKER,
                   rank_lines.REFUSED_MARKER, rank_progress.MARKER):
        at = line.find(marker + " {")
        if at >= 0:
            try:
                return marker, json.loads(line[at + len(marker) + 1:])
            except json.JSONDecodeError:
                pass
    return None


class ConsoleGate:
    """Holds the ranks' console back until every window rank has passed the renderer check of
    --require-accelerated: a refused job prints nothing but its refusal."""

    def __init__(self, window_ranks):
        self.waiting = set(window_ranks)
        self.open = threading.Event()
        if not self.waiting:
            self.open.set()

    def checked(self, rank):
        self.waiting.discard(rank)
        if not self.waiting:
            self.open.set()


def relay_stderr(stream, displays, stops, on_stop, view, gate):
    """Passes the launcher's stderr on, keeping the wrappers' display lines for job.json (and
    telling the gate, if any, of each rank whose record came), handing their progress lines to
    the live view, and keeping their split and refusal lines (in stops, by marker), on the
    first of which on_stop stops the job. What the launcher says after that is the stopping's
    own noise and is not passed on."""
    out = sys.stderr.buffer
    for raw in iter(stream.readline, b""):
        said = wrapper_line(raw.decode(errors="replace"))
        if said is not None:
            marker, fields = said
            if marker == rank_lines.MARKER:
                displays.append(fields)
                if gate is not None and "gl_renderer" in fields:
                    gate.checked(fields.get("rank"))
                if view is not None:
                    view.host(fields.get("rank"), fields.get("host"))
            elif marker == rank_progress.MARKER:
                if view is not None:
                    view.update(fields)
            else:
                stopped = any(stops.values())
                stops[marker].append(fields)
                if not stopped:
                    on_stop()
            continue
        if any(stops.values()):
            continue
        try:
            if view is not None:
                view.message(raw, out)
            else:
                out.write(raw)
                out.flush()
        except OSError:
            pass


def relay_console(stream, path, live, gate, stops):
    """Copies the ranks' console into path and, unless the live view shows the job, to our
    stdout as it comes; while the gate, if any, is shut, what comes is held back for stdout,
    and dropped there when the job was stopped on a wrapper's line."""
    out = sys.stdout.buffer
    held = []

    def show(chunks):
        out.write(b"".join(chunks))
        out.flush()

    try:
        console = open(path, "wb")
    except OSError as error:
        sys.stderr.write(f"benchjob: cannot write {path} ({error.strerror})\n")
        console = None
    # The pipe is read to its end whatever happens to the file: a launcher that cannot write
    # its console would hang the job.
    while True:
        if held and gate.open.is_set():
            show(held)
            held.clear()
        if held and not select.select([stream], [], [], 0.1)[0]:
            continue
        chunk = os.read(stream.fileno(), 65536)
        if not chunk:
            break
        if console is not None:
            try:
                console.write(chunk)
                console.flush()
            except OSError as error:
                sys.stderr.write(f"benchjob: cannot write {path} ({error.strerror}); the "
                                 "console goes on without it\n")
                try:
                    console.close()
                except OSError:
                    pass
                console = None
        if live:
            continue
        if gate is not None and not gate.open.is_set():
            held.append(chunk)
        else:
            show([chunk])
    if console is not None:
        try:
            console.close()
        except OSError:
            pass
    if held and not any(stops.values()):
        show(held)


def write_job_file(directory, job):
    """Writes job.json whole; its path, or None when it could not be written (told on stderr)."""
    return json_names.write_whole(os.path.join(directory, "job.json"), job)


def run_job(command, directory, view, gate):
    """Runs the launcher in a session of its own, its console into DIR/console.txt (and to
    stdout without a live view, once the gate is open); returns (status, interrupting signals,
    display lines, split lines, refusal lines)."""
    displays = []
    stops = {rank_lines.SPLIT_MARKER: [], rank_lines.REFUSED_MARKER: []}
    interrupted = []
    # Keeps Open MPI's hardware probe off the X displays: a private display that goes away
    # during the probe would otherwise end mpirun before any rank starts.
    env = dict(os.environ)
    env.setdefault("HWLOC_COMPONENTS", "-gl")
    # Whatever the job leaves behind (ranks in process groups of their own, their Xvfb) is
    # handed to this process when its parents end, and ended below.
    processes.become_subreaper()
    sys.stdout.flush()
    process = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, start_new_session=True,
                               preexec_fn=processes.die_with_parent(signal.SIGTERM), env=env)

    def on_stop():
        try:
            os.killpg(process.pid, signal.SIGTERM)
        except ProcessLookupError:
            pass

    relay = threading.Thread(target=relay_stderr,
                             args=(process.stderr, displays, stops, on_stop, view, gate),
                             daemon=True)
    relay.start()
    console = threading.Thread(
        target=relay_console,
        args=(process.stdout, os.path.join(directory, "console.txt"), view is not None, gate,
              stops),
        daemon=True)
    console.start()

    def stop(signum, _frame):
        # The first signal asks the job to end, a second one insists.
        interrupted.append((signum, time.monotonic()))
        try:
            os.killpg(process.pid, signal.SIGTERM if len(interrupted) == 1 else signal.SIGKILL)
        except ProcessLookupError:
            pass

    previous = {sig: signal.signal(sig, stop)
                for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP)}
    try:
        while True:
            try:
                status = process.wait(timeout=0.5)
                break
            except subprocess.TimeoutExpired:
                if interrupted and time.monotonic() - interrupted[0][1] > 15:
                    os.killpg(process.pid, signal.SIGKILL)
        processes.end_descendants()
    finally:
        for sig, handler in previous.items():
            signal.signal(sig, handler)
    relay.join(timeout=10)
    console.join(timeout=10)
    if view is not None:
        view.finish()
    if status < 0:
        status = 128 - status
    return (status, [signum for signum, _ in interrupted], displays,
            stops[rank_lines.SPLIT_MARKER], stops[rank_lines.REFUSED_MARKER])


def software_refusal(refusals):
    """The one line of a job that --require-accelerated refused: the lowest rank whose refusal
    came before the job was stopped, its host and its renderer."""
    first = min(refusals, key=lambda fields: fields.get("rank", 0))
    where = f"rank {first.get('rank')} on {first.get('host')}"
    if first.get("renderer"):
        found = f"{where} renders in software ({first['renderer']})"
    else:
        found = f"{where} has a renderer that glxinfo cannot tell"
    return (f"--require-accelerated: {found}; job stopped before any measured frame, "
            "no report")


def run_report(directory):
    """The job's report into its folder; the signal that interrupted it, or None."""
    report = find_tool("benchreport", "report")
    if report is None:
        print(f"benchjob: benchreport not found; no report made for {directory}", flush=True)
        return None
    plot = os.path.join(directory, "report.svg")
    page = os.path.join(directory, "report.html")
    report_files.remove_stale(plot, page)
    sys.stdout.flush()
    result, interrupted = processes.run_interruptible(
        [report, "--plot", plot, "--html", page, directory])
    if interrupted is not None:
        return interrupted
    if result != 0:
        print(f"benchjob: benchreport failed (status {result})", flush=True)
    # benchreport writes each file whole under its name, so one that is there is complete.
    if os.path.exists(plot):
        print(f"Plot: {plot}", flush=True)
    report_files.announce_page(page)
    return None


def file_identity(path):
    """[real path, modification time, size] of a file; None for one that is not there."""
    try:
        found = os.stat(path)
    except (OSError, TypeError):
        return None
    return [os.path.realpath(path), found.st_mtime_ns, found.st_size]


def implementations(args, program):
    """(launcher's MPI, (program's MPI, its library)). In a series each run asks its launcher and
    ldd only when the series has not learnt the answer from the same files before."""
    def read():
        return {"launcher": launcher_implementation(args.mpiexec),
                "program": list(program_implementation(program))}
    facts_dir = os.environ.get(series_displays.FACTS_VARIABLE)
    if not facts_dir:
        found = read()
    else:
        depends_on = [file_identity(shutil.which(args.mpiexec)), file_identity(program),
                      os.environ.get("LD_LIBRARY_PATH")]
        found = series_displays.remembered_on_host(facts_dir, "mpi", depends_on, read)
    return found["launcher"], tuple(found["program"])


def mpi_launcher_kind(args, program):
    """The MPI of the launcher named by --mpiexec, which must be the program's."""
    kind, (built_with, library) = implementations(args, program)
    if kind is None:
        fail(f"{args.mpiexec} is neither Open MPI's mpirun nor MPICH's mpiexec "
             "(its --version names neither)")
    # A launcher of the other MPI would start N one-process jobs, each of them rank 0.
    if built_with is not None and built_with != kind:
        fail(f"{args.mpiexec} is {IMPLEMENTATIONS[kind]['name']}'s launcher but {program} is "
             f"built with {IMPLEMENTATIONS[built_with]['name']} ({library}); use --mpiexec "
             f"{IMPLEMENTATIONS[built_with]['launcher']}")
    return kind


def srun_kind(args, program):
    """The MPI the program is built with, which names srun's PMI plugin; None when ldd cannot
    tell and a plugin is named after --."""
    if shutil.which("srun") is None:
        fail("srun not found (install Slurm's client commands, or use --launcher mpiexec)")
    if args.hostfile:
        fail("--hostfile is for mpirun and mpiexec; srun takes its nodes from Slurm "
             "(name them after --, e.g. -- --nodes=2)")
    kind, _ = program_implementation(program)
    if kind is None and launchers.srun_plugin(args.extra) is None:
        fail(f"cannot tell from ldd which MPI {program} is built with; name srun's PMI plugin "
             "after --, e.g. -- --mpi=pmix")
    return kind


def run(argv):
    args = parse_args(argv)
    # A build, launcher or library the environment names must be there: else the job would
    # quietly run another build or the system's libraries.
    refused = job_environment.refusal(os.environ)
    if refused:
        fail(refused)
    if run_series.is_series(args):
        for side, settings in (("base", args.base_env), ("new", args.new_env)):
            refused = job_environment.refusal(
                dict(os.environ, **run_series.environment(settings)), side)
            if refused:
                fail(refused)
    if args.launcher != "srun" and shutil.which(args.mpiexec) is None:
        fail(f"{args.mpiexec} not found (install Open MPI or MPICH, or name the launcher "
             "with --mpiexec)")
    program = find_tool(args.program, args.program)
    if program is None:
        fail(f"{args.program} not found: not next to {os.path.dirname(launcher_path())}, not "
             f"built in {REPO}/build*, not on PATH")
    if args.launcher == "srun":
        kind = srun_kind(args, program)
    else:
        kind = mpi_launcher_kind(args, program)
    wrapper = os.path.join(os.path.dirname(launcher_path()), "benchrank")
    if not os.access(wrapper, os.X_OK):
        fail(f"{wrapper} is missing")
    if args.hostfile and not os.path.isfile(args.hostfile):
        fail(f"hostfile {args.hostfile} not found")
    local_only = on_this_host(args)
    if (args.displays or local_only) and not args.dry_run and xserver.MISSING:
        fail(xserver.MISSING)
    if args.displays and not args.dry_run:
        # The displays this host can answer for; those of other hosts are checked there.
        host = rank_lines.short_host_name()
        for name, display in args.displays:
            if name in (None, host) and not xserver.display_works(display):
                fail(f"display {display} (from --displays) does not answer")
    args.private_displays = False
    if local_only and not args.dry_run:
        # With --display virtual the user's display is not used: not asked either.
        no_display = (args.display != "virtual" and
                      not xserver.display_works(os.environ.get("DISPLAY")))
        args.private_displays = not args.displays and (args.display == "virtual" or no_display)
        if (not shutil.which("Xvfb") and not args.displays and
                (args.display == "virtual" or no_display)):
            fail("no Xvfb and no working display (install Xvfb or set DISPLAY)")

    args.live = sys.stdout.isatty() and not args.console and not args.dry_run
    if args.dry_run:
        directory = os.path.abspath(args.outdir or f"{args.program}-YYYYMMDD-HHMMSS")
        print(shlex.join(mpirun_command(args, kind, program, wrapper, directory)))
        return 0
    created = not args.outdir or not os.path.isdir(args.outdir)
    directory = os.path.abspath(args.outdir) if args.outdir else new_job_dir(args.program)
    try:
        if args.resume and not os.path.isdir(directory):
            raise job_folder.Refused(f"--resume: {directory} is not a folder")
        folder = job_folder.JobFolder(directory, resume=args.resume)
    except job_folder.Refused as refusal:
        if not args.outdir:
            shutil.rmtree(directory, ignore_errors=True)
        fail(str(refusal))
    try:
        resumed = series_resume.load(directory, args) if args.resume else None
    except job_folder.Refused as refusal:
        folder.release()
        fail(str(refusal))
    try:
        if run_series.is_series(args):
            return run_series.run_series(args, argv, directory, launcher_path(),
                                         find_tool("benchreport", "report"), run, resumed)
        return run_one(args, kind, program, wrapper, directory, created)
    finally:
        folder.release()


def run_one(args, kind, program, wrapper, directory, created):
    """The job into its folder, checked and locked; its exit status."""
    command = mpirun_command(args, kind, program, wrapper, directory)

    if args.seconds is not None:
        end_mode, end_value = "seconds", number(args.seconds)
    elif args.frames is not None:
        end_mode, end_value = "frames", args.frames
    elif args.exact_frames is not None:
        end_mode, end_value = "exact-frames", args.exact_frames
    else:
        end_mode, end_value = "interactive", None
    view = None
    if args.live:
        view = live_view.LiveView(sys.stdout, args.program, range(1, args.np), end_mode,
                                  end_value)

    start = iso_now()
    gate = ConsoleGate(range(1, args.np)) if args.require_accelerated else None
    status, interrupted, markers, splits, refusals = run_job(command, directory, view, gate)
    end = iso_now()
    if (splits or refusals) and not interrupted:
        # Nothing of the refused job is kept but the console it printed before it was stopped.
        if created and set(os.listdir(directory)) <= {"console.txt", job_folder.LOCK_NAME}:
            shutil.rmtree(directory, ignore_errors=True)
    if refusals and not interrupted:
        fail(software_refusal(refusals))
    if splits and not interrupted:
        fail(launchers.split_refusal(splits, args.launcher == "srun",
                                     {kind: facts["name"] for kind, facts in
                                      IMPLEMENTATIONS.items()}))

    # A rank's facts come in more than one line (its record, then its visibility).
    by_rank = {}
    for marker in markers:
        by_rank.setdefault(marker.get("rank", 0), {}).update(marker)
    hosts = []
    for rank in sorted(by_rank):
        if by_rank[rank].get("host") and by_rank[rank]["host"] not in hosts:
            hosts.append(by_rank[rank]["host"])
    displays = []
    for rank in sorted(by_rank):
        if rank < 1:
            continue
        entry = {key: by_rank[rank].get(key) for key in
                 ("rank", "host", "display", "virtual", "gl_vendor", "gl_renderer",
                  "gl_version")}
        entry["software"] = rank_record.is_software(entry["gl_renderer"])
        # The rest of the rank's record as it came: local rank, GLX block, driver, CPU,
        # kernel, MPI library, vsync, GL environment, visibility, workload.
        # The job's Slurm facts are the job's, kept once below.
        entry.update({key: value for key, value in by_rank[rank].items()
                      if key not in entry and key != "slurm"})
        displays.append(entry)
    write_job_file(directory, {
        "schema_version": 1, "job_id": job_store.new_job_id(), "program": args.program,
        "command": command, "ranks": args.np,
        "mpi": IMPLEMENTATIONS[kind]["name"],
        "hosts": hosts, "start": start, "end": end, "exit_status": status,
        "displays": displays, "end_mode": end_mode, "end_value": end_value,
        "launcher": launcher_name(args, kind),
        "launcher_path": job_environment.resolved_launcher(
            "srun" if args.launcher == "srun" else args.mpiexec),
        "program_sha256": job_environment.sha256_of(program),
        "slurm": launchers.job_slurm_facts(markers, os.environ),
        "vsync": "user" if args.vsync else "off"})

    for entry in displays:
        if entry["software"]:
            sys.stderr.write(f"benchjob: warning: rank {entry['rank']} on {entry['host']} "
                             f"renders in software ({entry['gl_renderer']}); its rates are "
                             "not those of a GPU\n")
    sys.stderr.flush()
    if interrupted:
        print(f"benchjob: interrupted; results so far in {directory}", flush=True)
        return 128 + interrupted[0]
    if status != 0:
        sys.stderr.write(f"benchjob: the job did not end in order: {command[0]} ended with "
                         f"status {status} (its messages are above); results so far in "
                         f"{directory}\n")
        sys.stderr.flush()
    if not args.no_page:
        interrupted = run_report(directory)
        if interrupted is not None:
            print(f"benchjob: interrupted during the report; results in {directory}",
                  flush=True)
            return 128 + interrupted
    if args.db:
        job_store.store_job(find_tool("benchreport", "report"), args.db, args.label, directory)
    if args.live:
        print(f"Console: {os.path.join(directory, 'console.txt')}", flush=True)
    print(f"Results: {directory}", flush=True)
    return status


def main():
    """benchjob's entry point: its exit status."""
    standard_streams.make_safe()
    try:
        return run(sys.argv[1:])
    except KeyboardInterrupt:
        # Only outside the job and its report, which handle Ctrl-C themselves.
        return 128 + signal.SIGINT
