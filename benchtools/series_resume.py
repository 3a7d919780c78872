"""--resume: a series interrupted by a signal continues in its folder. The runs its record
(DIR/job.json) tells complete are kept as they are; the run that was interrupted, and any run
folder the record does not know, is set aside under a hidden name (.run-NN.interrupted-K, which
benchreport does not read as a run) and made again in a clean folder. The record keeps both:
the kept runs in "order", each interrupted run in "interrupted".

Python 3 standard library.
"""

import json
import os

from .job_folder import Refused


def load(directory, args):
    """The series' record, checked to be an interrupted series of this program and kind."""
    path = os.path.join(directory, "job.json")
    try:
        with open(path, encoding="utf-8") as f:
            record = json.load(f)
    except (OSError, ValueError) as error:
        raise Refused(f"--resume: {path} is not a series' record ({error})") from None
    kind = "ab" if args.ab else "runs"
    if not isinstance(record, dict) or record.get("series") not in ("ab", "runs"):
        raise Refused(f"--resume: {directory} holds a job, not a series")
    if record.get("series") != kind or record.get("program") != args.program:
        raise Refused(f"--resume: {directory} holds a {record.get('series')} series of "
                      f"{record.get('program')}, not a {kind} series of {args.program}")
    if not record.get("interrupted_by"):
        raise Refused(f"--resume: the series in {directory} was not interrupted")
    return record


def kept_runs(record):
    """The record's runs that ended before the interruption, in order."""
    kept = []
    for entry in record.get("order", []):
        if entry.get("interrupted"):
            break
        kept.append(entry)
    return kept


def set_aside(directory, name):
    """Moves the run folder DIR/name (if there) to a hidden name beside it; that name, or None."""
    path = os.path.join(directory, name)
    if not os.path.lexists(path):
        return None
    parent, base = os.path.split(path)
    n = 1
    while os.path.lexists(os.path.join(parent, f".{base}.interrupted-{n}")):
        n += 1
    hidden = os.path.join(parent, f".{base}.interrupted-{n}")
    os.rename(path, hidden)
    return os.path.relpath(hidden, directory)
