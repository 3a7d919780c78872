"""The private displays of a series of runs, and the facts read from them, kept for the series.

A series whose window ranks all run on this host on private displays starts one Xvfb per window
rank before its first run (DisplayPool) instead of one per rank and run; before each run it
looks at them again and starts again any that has ended. Each run's benchrank learns them from
the variable VARIABLE, a JSON object

    {"host": "vm", "displays": {"1": [":5", 4711], "2": [":6", 4712]}, "facts": "/tmp/facts"}

(each display with its server's process id)

and takes its rank's display as its private one. What a rank reads from its display and
program (glxinfo and the rest of its record, shardfall's workload identity) is read once per
display and series: remembered() keeps it in the facts folder, one file per display and per
everything else it depends on, and a display started again forgets its files.

Every series has a facts folder, displays or not, named to its runs by FACTS_VARIABLE: each run's
benchjob keeps there what it learns of the launcher and the program before it starts them.
"""

import collections
import hashlib
import json
import os

from . import processes, xserver

VARIABLE = "BENCH_SERIES_DISPLAYS"
FACTS_VARIABLE = "BENCH_SERIES_FACTS"

SeriesDisplay = collections.namedtuple("SeriesDisplay", "display pid facts")


def _tag(subject):
    return "".join(c if c.isalnum() else "_" for c in subject)


def _display_tag(display):
    return "display" + _tag(display)


def forget(facts_dir, display):
    """Removes what was kept of display."""
    tag = _display_tag(display) + "-"
    try:
        names = os.listdir(facts_dir)
    except OSError:
        return
    for name in names:
        if name.startswith(tag):
            try:
                os.remove(os.path.join(facts_dir, name))
            except OSError:
                pass


def remembered(facts_dir, display, depends_on, read):
    """read()'s facts (a JSON object) for display and depends_on (anything JSON can hold):
    from the facts folder when they were read before in this series, else read and kept."""
    return _remembered(facts_dir, _display_tag(display), [display, depends_on], read)


def remembered_on_host(facts_dir, subject, depends_on, read):
    """remembered() for facts of this host that no display holds, named by subject."""
    return _remembered(facts_dir, "host" + _tag(subject), [subject, depends_on], read)


def _remembered(facts_dir, tag, key, read):
    digest = hashlib.sha256(json.dumps(key, sort_keys=True).encode())
    path = os.path.join(facts_dir, f"{tag}-{digest.hexdigest()[:20]}.json")
    try:
        with open(path) as f:
            facts = json.load(f)
        if isinstance(facts, dict):
            return facts
    except (OSError, ValueError):
        pass
    facts = read()
    try:
        os.makedirs(facts_dir, exist_ok=True)
        temporary = f"{path}.{os.getpid()}.tmp"
        with open(temporary, "w") as f:
            json.dump(facts, f)
        os.replace(temporary, path)
    except OSError:
        pass  # read again next time
    return facts


def assigned(environ, host, rank):
    """The SeriesDisplay that the series gives this rank, or None."""
    try:
        series = json.loads(environ.get(VARIABLE, ""))
        if series["host"] != host:
            return None
        display, pid = series["displays"][str(rank)]
        return SeriesDisplay(str(display), int(pid), str(series["facts"]))
    except (ValueError, KeyError, TypeError):
        return None


class DisplayPool:
    """One private display for each of ranks on this host, kept running for a series."""

    def __init__(self, ranks, side, facts_dir, start=xserver.start_xvfb):
        self.ranks = list(ranks)
        self.side = side
        self.facts_dir = facts_dir
        self.start = start
        self.servers = {}  # rank -> (process, display)

    def ensure(self):
        """Starts every rank's display that is not running; returns the ranks whose display had
        ended and was started again. RuntimeError when one does not start."""
        restarted = []
        for rank in self.ranks:
            server = self.servers.get(rank)
            if server is not None and server[0].poll() is None:
                continue
            if server is not None:
                restarted.append(rank)
                forget(self.facts_dir, server[1])
            process, display = self.start(self.side)
            if process is None:
                raise RuntimeError(f"Xvfb did not start for rank {rank}")
            self.servers[rank] = (process, display)
        return restarted

    def environment(self, host, say):
        """The variables of the next run: VARIABLE naming the displays, once each is running;
        none when one does not start (the run's ranks then start their own). say(message)
        tells of a display started again, or of one that did not start."""
        try:
            restarted = self.ensure()
        except RuntimeError as error:
            say(f"{error}; the run's ranks start displays of their own")
            return {}
        for rank in restarted:
            say(f"the display of rank {rank} had ended; started again")
        return {VARIABLE: json.dumps({
            "host": host, "facts": self.facts_dir,
            "displays": {str(rank): [display, process.pid]
                         for rank, (process, display) in self.servers.items()}})}

    def stop(self):
        for process, _ in self.servers.values():
            processes.stop_process(process)
        self.servers = {}
