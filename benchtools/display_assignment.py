"""Which X display each rank of a job draws on, when the user names the displays of the hosts
(benchjob --displays LIST): a pure assignment by node-local rank.

LIST is a comma-separated list of displays (":0.0,:0.1"); an entry "HOST=DISPLAY" names a display
of that host only ("node3=:0.0,node3=:0.1,:0"), and a host's own entries win over the entries
without a host. Ranks take the displays of their host round-robin by node-local rank
(local rank modulo the number of displays) or, contiguous, in blocks of
ceil(local ranks / displays) consecutive local ranks.
"""

import os

MODES = ("round-robin", "contiguous")

# Open MPI and MPICH's Hydra name the number of ranks on the node (the node-local rank itself
# comes from launchers.process_place).
LOCAL_SIZE_VARIABLES = ("OMPI_COMM_WORLD_LOCAL_SIZE", "MPI_LOCALNRANKS")


def _first_number(environ, names):
    for name in names:
        value = environ.get(name, "").strip()
        if value.isdigit():
            return int(value)
    return None


def local_size(environ=os.environ):
    """The number of ranks on this node, when the launcher says."""
    return _first_number(environ, LOCAL_SIZE_VARIABLES)


def parse_displays(text):
    """[(host or None, display)] from LIST; raises ValueError naming a malformed entry."""
    entries = []
    for item in text.split(","):
        item = item.strip()
        host, _, display = item.rpartition("=")
        host = host.strip() or None
        display = display.strip()
        if not display or ":" not in display or (host is None and "=" in item):
            raise ValueError(f"{item!r} is not a display (:N or :N.S) or HOST=DISPLAY")
        entries.append((host, display))
    if not entries:
        raise ValueError("no display named")
    return entries


def displays_of_host(entries, host):
    """The displays LIST gives a host, in order: its own entries, else those without a host."""
    own = [display for name, display in entries
           if name is not None and host in (name, name.split(".")[0])]
    return own or [display for name, display in entries if name is None]


def assign_display(entries, host, local, local_count=None, mode="round-robin"):
    """The display of the rank with node-local rank local on host; None when LIST gives that
    host none. Contiguous blocks need the number of ranks on the node (round-robin without it)."""
    displays = displays_of_host(entries, host)
    if not displays:
        return None
    if mode == "contiguous" and local_count:
        block = -(-local_count // len(displays))
        return displays[min(local // block, len(displays) - 1)]
    return displays[local % len(displays)]
