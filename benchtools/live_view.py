"""benchjob's live view of a running job on a terminal: one status line per window rank (rank,
host, state, frames and the target where the end is known, the last frame's rate), kept up to
date in place; above MANY_RANKS ranks one summary line and the slowest ranks. Other messages
are printed above the status lines. Fed with the progress benchrank reports (rank_progress)."""

import shutil
import threading
import time

from . import rank_progress

MANY_RANKS = 20
SLOWEST_SHOWN = 8
STATE_TEXT = {"starting": "starting", "initialising": "initialising", "running": "running",
              "limit": "ended at limit", "esc": "ended (Esc)", "lost": "lost"}


def rate_text(rate):
    return "-" if rate is None else format(rate, ".6g")


class LiveView:
    """Status lines on out (a terminal), redrawn in place after changes and every second."""

    def __init__(self, out, program, window_ranks, end_mode, end_value):
        self.out = out
        self.program = program
        self.end_mode = end_mode
        self.end_value = end_value
        self.ranks = {rank: {"rank": rank, "host": "", "state": "starting", "frames": 0,
                             "rate": None, "unit": None, "running_since": None}
                      for rank in window_ranks}
        self.drawn = 0
        self.dirty = False
        self.lock = threading.Lock()
        self.stopped = threading.Event()
        self.ticker = threading.Thread(target=self._tick, daemon=True)
        self.ticker.start()

    def _tick(self):
        """Redraws a changed view four times a second, and every second for the countdown."""
        quiet = 0
        while not self.stopped.wait(0.25):
            with self.lock:
                quiet += 1
                if self.dirty or quiet >= 4:
                    self._draw()
                    quiet = 0

    def host(self, rank, host):
        with self.lock:
            if rank in self.ranks and host:
                self.ranks[rank]["host"] = host
                self.dirty = True

    def update(self, fields):
        with self.lock:
            entry = self.ranks.get(fields.get("rank"))
            if entry is None:
                return
            for key in ("state", "frames", "rate", "unit"):
                if key in fields:
                    entry[key] = fields[key]
            if entry["state"] == "running" and entry["running_since"] is None:
                entry["running_since"] = time.monotonic()
            self.dirty = True

    def message(self, data, stream):
        """Bytes another stream (a binary file) writes, shown above the status lines."""
        with self.lock:
            self._erase()
            self.out.flush()
            stream.write(data)
            stream.flush()
            self.drawn = 0
            self._draw()

    def finish(self):
        """The job has ended: ranks that never ended are lost; the last state stays on screen."""
        self.stopped.set()
        with self.lock:
            for entry in self.ranks.values():
                if entry["state"] not in rank_progress.ENDED:
                    entry["state"] = "lost"
            self._draw()

    def target(self, entry):
        frames = entry["frames"]
        if self.end_mode in ("exact-frames", "frames"):
            return f"{frames} of {self.end_value}"
        text = str(frames)
        if self.program == "shardfall":
            text += f", step {frames} of {rank_progress.SHARDFALL_STEADY_STEPS}"
        if (self.end_mode == "seconds" and entry["running_since"] is not None
                and entry["state"] == "running"):
            left = max(0.0, self.end_value - (time.monotonic() - entry["running_since"]))
            text += f", {left:.0f} s left"
        return text

    def rank_line(self, entry):
        unit = entry["unit"] or ""
        return (f"rank {entry['rank']:>4}  {entry['host']:<12}  "
                f"{STATE_TEXT.get(entry['state'], entry['state']):<14}  "
                f"frames {self.target(entry):<24}  last {rate_text(entry['rate'])} {unit}")

    def lines(self):
        entries = [self.ranks[rank] for rank in sorted(self.ranks)]
        if len(entries) <= MANY_RANKS:
            return [self.rank_line(entry) for entry in entries]
        counts = {}
        for entry in entries:
            counts[entry["state"]] = counts.get(entry["state"], 0) + 1
        states = ", ".join(f"{counts[state]} {STATE_TEXT[state]}" for state in STATE_TEXT
                           if state in counts)
        frames = sum(entry["frames"] for entry in entries)
        # The slowest: the fewest frames among the ranks still at work, then the lowest rate.
        at_work = [e for e in entries if e["state"] not in ("limit", "esc")]
        at_work.sort(key=lambda e: (e["state"] != "lost", e["frames"],
                                    e["rate"] if e["rate"] is not None else -1))
        head = f"{len(entries)} window ranks: {states}; {frames} frames in all"
        if at_work:
            head += "; slowest:"
        return [head] + [self.rank_line(entry) for entry in at_work[:SLOWEST_SHOWN]]

    def _erase(self):
        if self.drawn:
            self.out.write(f"\x1b[{self.drawn}F\x1b[J")

    def _draw(self):
        width = shutil.get_terminal_size((120, 24)).columns
        lines = [line[:max(width - 1, 10)] for line in self.lines()]
        self._erase()
        self.out.write("".join(line + "\n" for line in lines))
        self.out.flush()
        self.drawn = len(lines)
        self.dirty = False
