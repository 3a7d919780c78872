"""Storing a finished job in benchreport's results store (benchjob --db DB --label KEY=VALUE):
the job's id for job.json, the options, and the store itself through `benchreport store`. A
store that fails loses nothing: the job folder stays complete, one line says how to store it
later, and benchjob's exit status stays the job's own."""

import os
import shlex
import subprocess
import sys
import uuid


def new_job_id():
    """The id job.json keeps, which makes storing the same job twice keep it once."""
    return uuid.uuid4().hex


def label_value(text):
    if "=" not in text or text.startswith("="):
        raise ValueError(f"--label needs KEY=VALUE, not {text!r}")
    return text


def add_options(parser):
    parser.add_argument("--db", default=os.environ.get("BENCH_DB") or None,
                        help="store each job (each run of a series) in this results store when "
                             "it ends: an SQLite file or a postgresql:// URI (default $BENCH_DB)")
    parser.add_argument("--label", action="append", default=[], metavar="KEY=VALUE",
                        type=label_value,
                        help="name the stored job for the history (a build, a commit...); "
                             "repeatable")


def store_job(report, db, labels, directory):
    """Stores the job folder; True when it was stored (or was already). Never raises."""
    command = ["benchreport", "store", "--db", db]
    for label in labels:
        command += ["--label", label]
    command.append(directory)
    if report is None:
        reason = "benchreport not found"
    else:
        sys.stdout.flush()
        result = subprocess.run([report] + command[1:], stdin=subprocess.DEVNULL,
                                capture_output=True, text=True)
        if result.returncode == 0:
            print(f"Stored: {result.stdout.split()[1] if result.stdout else directory} in {db}",
                  flush=True)
            return True
        lines = result.stderr.strip().splitlines()
        reason = lines[-1].removeprefix("benchreport store: ") if lines else \
            f"benchreport store ended with status {result.returncode}"
    print(f"benchjob: the job was not stored ({reason}); the folder is complete, store it "
          f"later with: {shlex.join(command)}", flush=True)
    return False
