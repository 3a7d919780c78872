"""How far a window rank has come, read from its own console lines, and the one line in which
benchrank hands that to benchjob on its stderr:

    benchjob-progress {"rank": 1, "state": "running", "frames": 3, "rate": 4967.32, "unit": ...}

States: initialising (the program runs, no initialisation line yet), running, limit (shardfall
reached its size limit), esc (ended by Esc, the summary written), lost (the program ended
without a summary). benchjob adds "starting" for ranks not heard of yet.
"""

import json
import os
import time

from . import program_facts

MARKER = "benchjob-progress"
# A steady shardfall run ends by itself after this many steps: the batch of step 48 passes the
# 67,108,864 indices of shardfall/growth_rule.h (ElementLimit).
SHARDFALL_STEADY_STEPS = 47
ENDED = ("limit", "esc", "lost")


def frame_rate(line):
    """(rate, unit) when line ends a frame block of either program, else None; rate is None
    when the number does not read."""
    for program in program_facts.PROGRAMS:
        prefix, suffix = program_facts.FRAME_LINES[program][-1][1]
        if line.startswith(prefix) and line.endswith(suffix) and len(line) > len(prefix + suffix):
            try:
                rate = float(line[len(prefix):-len(suffix)])
            except ValueError:
                rate = None
            return rate, suffix.strip().rstrip(".")
    return None


class RankProgress:
    """Reads one rank's console lines and reports its progress through emit(fields) on every
    change of state, and on new frames at most every interval seconds."""

    def __init__(self, rank, emit, interval=0.2):
        self.rank = rank
        self.emit = emit
        self.interval = interval
        self.state = "initialising"
        self.frames = 0
        self.rate = None
        self.unit = None
        self.limit_seen = False
        self.init_pattern = program_facts.initialization_pattern(rank)
        self.last_emit = None
        self._report(force=True)

    def fields(self):
        return {"rank": self.rank, "state": self.state, "frames": self.frames,
                "rate": self.rate, "unit": self.unit}

    def _report(self, force):
        now = time.monotonic()
        if force or self.last_emit is None or now - self.last_emit >= self.interval:
            self.last_emit = now
            self.emit(self.fields())

    def _become(self, state):
        changed = state != self.state
        self.state = state
        self._report(force=changed)

    def on_line(self, line):
        if self.state in ENDED:
            return
        if self.state == "initialising" and self.init_pattern.fullmatch(line):
            self._become("running")
            return
        frame = frame_rate(line)
        if frame:
            self.frames += 1
            self.rate, self.unit = frame
            self._become("running")
        elif line == program_facts.LIMIT_LINE:
            self.limit_seen = True
        elif line.startswith(program_facts.TOTAL_TIME[0]):
            self._become("limit" if self.limit_seen else "esc")

    def on_exit(self):
        """The program has ended: without a summary the rank is lost."""
        if self.state not in ENDED:
            self._become("lost")
        else:
            self._report(force=True)


def emit_to_stderr(fields):
    os.write(2, (MARKER + " " + json.dumps(fields) + "\n").encode())


def parse_marker(line):
    """The fields of a progress line (anywhere in line), or None."""
    at = line.find(MARKER + " {")
    if at < 0:
        return None
    try:
        return json.loads(line[at + len(MARKER) + 1:])
    except json.JSONDecodeError:
        return None
