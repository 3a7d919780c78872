"""The lines a rank writes on its stderr for benchjob, beside its program's console: its facts
for job.json, the news that its program took itself for process 0 of a job of its own, and its
refusal to run on a software renderer; and the host name those lines carry.
"""

import re
import socket

# Starts the line of display facts that benchrank writes to stderr for benchjob.
MARKER = "benchjob-display"
# Starts the line with which benchrank tells benchjob that its program took itself for process 0
# of a job of its own.
SPLIT_MARKER = "benchjob-split"
# Starts the line with which benchrank refuses to run its program (benchjob
# --require-accelerated): its renderer is a software one, or cannot be told.
REFUSED_MARKER = "benchjob-refused"


def short_host_name():
    """The host's name as Open MPI reports it: the short name, unless it is an address."""
    name = socket.gethostname()
    if re.fullmatch(r"[0-9.]+", name) or ":" in name:
        return name
    return name.split(".")[0]
