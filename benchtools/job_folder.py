"""The folder a job or series is written into, checked before anything runs: one that cannot
be made or written, or that already holds a job or a series, is refused with one line; a lock
held for the job's whole life makes a second benchjob in the same folder refuse.

Python 3 standard library; Linux (fcntl.flock).
"""

import errno
import fcntl
import os

LOCK_NAME = ".benchjob.lock"
# The least free space a job folder needs: its console, results files, job.json and report.
LEAST_FREE_BYTES = 16 << 20
# What a job (benchjob) or a series (benchjob --runs, --ab) leaves in its folder. A series
# writes a run's benchjob.log before the run's job starts, so that one is not among them.
JOB_FILES = ("job.json", "console.txt", "report.html", "report.svg")


class Refused(Exception):
    """The one line that tells why the folder cannot take the job."""


def _holds_job(directory):
    """What in directory shows a job or series was written there; None when nothing does."""
    try:
        names = sorted(os.listdir(directory))
    except OSError as error:
        raise Refused(f"--outdir {directory} cannot be read ({error.strerror})") from None
    for name in names:
        if (name in JOB_FILES or name.startswith("results_") or name.startswith("run-") or
                name in ("base", "new")):
            return name
    return None


def _reason(error):
    return error.strerror or str(error)


def _made_folders(directory):
    """The folders os.makedirs(directory) would create, the outermost first."""
    missing = []
    path = directory
    while not os.path.lexists(path):
        missing.append(path)
        parent = os.path.dirname(path)
        if parent == path:
            break
        path = parent
    return list(reversed(missing))


def _probe(directory):
    """Writes and removes a file in directory: the file system takes writes and has room."""
    probe = os.path.join(directory, f".benchjob-probe-{os.getpid()}")
    try:
        fd = os.open(probe, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600)
    except OSError as error:
        raise Refused(f"--outdir {directory} cannot be written ({_reason(error)})") from None
    try:
        os.write(fd, b"\n" * 4096)
        os.fsync(fd)
    except OSError as error:
        raise Refused(f"--outdir {directory} cannot be written ({_reason(error)})") from None
    finally:
        os.close(fd)
        os.unlink(probe)
    state = os.statvfs(directory)
    free = state.f_bavail * state.f_frsize
    if free < LEAST_FREE_BYTES:
        raise Refused(f"--outdir {directory} has {free // 1024} KiB free, less than a job's "
                      f"{LEAST_FREE_BYTES >> 20} MiB")


class JobFolder:
    """The job's folder, made and locked, checked to be writable and, unless resuming, to hold
    no job yet. Refused is raised with nothing left behind that was not there before."""

    def __init__(self, directory, resume=False):
        self.directory = directory
        self.lock = None
        if os.path.islink(directory) and not os.path.exists(directory):
            raise Refused(f"--outdir {directory} is a link to nothing "
                          f"({os.readlink(directory)})")
        if os.path.lexists(directory) and not os.path.isdir(directory):
            raise Refused(f"--outdir {directory} exists and is not a folder")
        made = _made_folders(directory)
        try:
            os.makedirs(directory, exist_ok=True)
        except OSError as error:
            self._undo(made)
            raise Refused(f"--outdir {directory} cannot be made ({_reason(error)})") from None
        try:
            self._take_lock()
            _probe(directory)
            found = _holds_job(directory)
            if found is not None and not resume:
                raise Refused(f"--outdir {directory} already holds a job or series ({found}); "
                              "name a new folder, or --resume an interrupted series")
        except Refused:
            self.release()
            self._undo(made)
            raise

    def _take_lock(self):
        path = os.path.join(self.directory, LOCK_NAME)
        existed = os.path.lexists(path)
        try:
            fd = os.open(path, os.O_RDWR | os.O_CREAT | os.O_CLOEXEC, 0o644)
        except OSError as error:
            raise Refused(f"--outdir {self.directory} cannot be written "
                          f"({_reason(error)})") from None
        try:
            fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
        except OSError as error:
            os.close(fd)
            if error.errno in (errno.EWOULDBLOCK, errno.EAGAIN):
                raise Refused(f"--outdir {self.directory} is in use by another benchjob "
                              "running there now") from None
            raise Refused(f"--outdir {self.directory} cannot be locked "
                          f"({_reason(error)})") from None
        self.lock = (fd, path, existed)

    def release(self):
        """Lets go of the lock and removes its file (left when another benchjob had made
        it)."""
        if self.lock is None:
            return
        fd, path, existed = self.lock
        self.lock = None
        if not existed:
            try:
                os.unlink(path)
            except OSError:
                pass
        os.close(fd)

    @staticmethod
    def _undo(made):
        for path in reversed(made):
            try:
                os.rmdir(path)
            except OSError:
                pass
