"""The processes of a job: children that end with their parent, ending whatever a job left
behind, stopping one process in order, a command that a signal to this process ends with its
temporary files, and a process's resident memory.

Linux only (prctl); Python 3 standard library.
"""

import ctypes
import os
import shutil
import signal
import subprocess
import tempfile
import time

_libc = ctypes.CDLL(None, use_errno=True)
PR_SET_PDEATHSIG = 1
PR_SET_CHILD_SUBREAPER = 36


def die_with_parent(sig):
    """preexec_fn: the child gets sig when the process that started it dies, even by SIGKILL."""
    parent = os.getpid()

    def arm():
        _libc.prctl(PR_SET_PDEATHSIG, int(sig), 0, 0, 0)
        # The parent may have died before prctl took effect.
        if os.getppid() != parent:
            os._exit(1)
    return arm


def signal_when_parent_dies(sig):
    """This process gets sig when its parent dies (at once if it already has)."""
    parent = os.getppid()
    _libc.prctl(PR_SET_PDEATHSIG, int(sig), 0, 0, 0)
    if os.getppid() != parent:
        os.kill(os.getpid(), sig)


def resident_kb(pid):
    """The process's resident memory in KiB (VmRSS), or None when it cannot be read."""
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
    except (OSError, ValueError, IndexError):
        pass
    return None


def stop_process(process, sig=signal.SIGTERM, grace=5):
    """sig, then SIGKILL after grace seconds; nothing when the process has ended."""
    if process is None or process.poll() is not None:
        return
    try:
        process.send_signal(sig)
        process.wait(timeout=grace)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()


def become_subreaper():
    """Descendants whose parents die are handed to this process instead of to init, so that
    end_descendants finds whatever a job leaves behind."""
    _libc.prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0)


def _children(pid):
    """The kernel's list of pid's children, over all of its threads."""
    found = []
    try:
        tasks = os.listdir(f"/proc/{pid}/task")
    except OSError:
        return found
    for task in tasks:
        try:
            with open(f"/proc/{pid}/task/{task}/children") as f:
                found += [int(child) for child in f.read().split()]
        except OSError:
            pass
    return found


def _running(pid):
    """False for a process that has ended and waits only to be reaped."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            stat = f.read()
    except OSError:
        return False
    return stat[stat.rindex(")") + 2] not in "ZX"


def _descendants():
    """Every running process below this one."""
    found, queue = [], [os.getpid()]
    while queue:
        for child in _children(queue.pop()):
            if _running(child):
                found.append(child)
            queue.append(child)
    return found


def _reap():
    """Collects the exit status of every child that has ended."""
    while True:
        try:
            pid, _ = os.waitpid(-1, os.WNOHANG)
        except ChildProcessError:
            return
        if pid == 0:
            return


def end_descendants(grace=5):
    """Ends every process below this one: SIGTERM, a grace period, then SIGKILL."""
    for sig in (signal.SIGTERM, signal.SIGKILL):
        _reap()
        left = _descendants()
        if not left:
            return
        for pid in left:
            try:
                os.kill(pid, sig)
            except ProcessLookupError:
                pass
        deadline = time.monotonic() + grace
        while time.monotonic() < deadline:
            _reap()
            if not _descendants():
                return
            time.sleep(0.1)


def run_interruptible(command, **options):
    """Runs command in a session of its own with a temporary folder ($TMPDIR) of its own, both
    ended and removed when it ends or when SIGINT, SIGTERM or SIGHUP reaches this process;
    (exit status, None) or (None, the interrupting signal)."""
    scratch = tempfile.mkdtemp(prefix="benchjob-")
    received = []

    def stop(signum, _frame):
        received.append(signum)
        try:
            os.killpg(child.pid, signal.SIGTERM)
        except (ProcessLookupError, NameError):
            pass

    previous = {sig: signal.signal(sig, stop)
                for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP)}
    try:
        if received:  # arrived before the child could start
            return None, received[0]
        child = subprocess.Popen(command, stdin=subprocess.DEVNULL, start_new_session=True,
                                 env=dict(options.pop("env", os.environ), TMPDIR=scratch),
                                 preexec_fn=die_with_parent(signal.SIGTERM), **options)
        if received:
            os.killpg(child.pid, signal.SIGTERM)
        try:
            status = child.wait()
        finally:
            # What the command started (gnuplot) goes with it.
            try:
                os.killpg(child.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        if received:
            return None, received[0]
        return (status if status >= 0 else 128 - status), None
    finally:
        for sig, handler in previous.items():
            signal.signal(sig, handler)
        shutil.rmtree(scratch, ignore_errors=True)
