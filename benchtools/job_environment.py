"""Each side's environment checked before the first run: a build folder (BENCH_BUILD_DIR), a
launcher (BENCH_MPIEXEC) or libraries (LD_LIBRARY_PATH, LD_PRELOAD) that it names must be
there, or the job would quietly run something else (another build, the system's libraries).
And what a run ran, for its job.json: the program binary's SHA-256 and the resolved launcher.

Python 3 standard library.
"""

import hashlib
import os
import shutil


def _entries(value, separators):
    out = [value]
    for separator in separators:
        out = [piece for part in out for piece in part.split(separator)]
    return [entry for entry in out if entry]


def missing_paths(env):
    """(variable, path) for each path the environment names that is not there, in order."""
    missing = []
    build = env.get("BENCH_BUILD_DIR")
    if build and not os.path.isdir(build):
        missing.append(("BENCH_BUILD_DIR", build))
    launcher = env.get("BENCH_MPIEXEC")
    if launcher and shutil.which(launcher, path=env.get("PATH")) is None:
        missing.append(("BENCH_MPIEXEC", launcher))
    for folder in _entries(env.get("LD_LIBRARY_PATH", ""), ":"):
        if not os.path.isdir(folder):
            missing.append(("LD_LIBRARY_PATH", folder))
    for library in _entries(env.get("LD_PRELOAD", ""), ": "):
        # A bare name is looked up by the loader; a path must be there.
        if "/" in library and not os.path.isfile(library):
            missing.append(("LD_PRELOAD", library))
    return missing


def refusal(env, side=None):
    """The one line refusing an environment that names a missing path; None when all are
    there."""
    missing = missing_paths(env)
    if not missing:
        return None
    where = f"the {side} side's environment" if side else "the environment"
    named = ", ".join(f"{variable}={path}" for variable, path in missing)
    return f"{where} names what is not there: {named}"


def sha256_of(path):
    """The SHA-256 of the file's bytes in hex; None when it cannot be read."""
    digest = hashlib.sha256()
    try:
        with open(path, "rb") as f:
            for block in iter(lambda: f.read(1 << 20), b""):
                digest.update(block)
    except OSError:
        return None
    return digest.hexdigest()


def resolved_launcher(name):
    """The launcher executable's absolute path, links resolved; None when it is not found."""
    found = shutil.which(name)
    return os.path.realpath(found) if found else None
