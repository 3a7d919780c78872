#!/usr/bin/env python3
"""Where the time of a series of runs goes: the frames, the programs' initialisation and the rest.

    bench/series_bench.py [--runs N] [--np N] [--frames K] [--cache warm|fresh|off]
                          [--build DIR] [--keep DIR]

Runs one series as a user would,

    benchjob --np 3 --exact-frames 12 --display virtual --ab --runs 5 shardfall

(2N runs with --ab's N a side), and times it from the outside. benchjob announces each run on
its own line ("run 3 of 10: new/run-02 ...") and ends that line when the run is over, so each
run's wall time is the time from its announcement to the end of its line. From each run's
results files it takes the slowest rank's frames (the summary's total running time) and the
slowest rank's initialisation (the time it reports); the rest of the run's wall time is the
tools' share (launcher, displays, GL facts, windows and keys, reports). Prints min, median and
max of each over the runs, the series' wall time and what it spends outside its runs.

shardfall's number buffer cache is a folder of the series' own: warm (--cache warm, the default:
filled by an untimed job beforehand, as a user's cache is after their first job), fresh (--cache
fresh: the first run fills it, the others read it) or switched off (--cache off: every rank
fills). The user's own cache is never touched.

It reports and does not judge: it exits 0 whatever the figures, and non-zero only when the
series cannot run. Nothing else should run on the machine meanwhile.
"""

import argparse
import glob
import os
import re
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(HERE)
sys.path.insert(0, REPO)
from benchtools import program_facts as facts  # noqa: E402  (the programs' texts)

RUN_LINE = re.compile(r"run \d+ of \d+: (?P<run>\S+) \.\.\. ")
PROGRAM = "shardfall"


def timed_series(command, env):
    """Runs the series; gives its wall time and [(run folder, wall seconds)] in run order."""
    runs = []
    start = time.monotonic()
    process = subprocess.Popen(command, env=env, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, stdin=subprocess.DEVNULL)
    line = b""
    begun = None
    # Byte by byte: a run's announcement comes before the run, its line's end after it.
    while True:
        byte = process.stdout.read(1)
        if not byte:
            break
        now = time.monotonic()
        if byte == b"\n":
            if begun is not None:
                runs.append((begun[0], now - begun[1]))
            begun = None
            line = b""
            continue
        line += byte
        match = RUN_LINE.fullmatch(line.decode(errors="replace"))
        if match and begun is None:
            begun = (match["run"], now)
    stderr = process.stderr.read().decode(errors="replace")
    status = process.wait()
    wall = time.monotonic() - start
    if status != 0:
        raise RuntimeError(f"the series failed (exit status {status}):\n{stderr[-3000:]}")
    return wall, runs


def slowest_rank(folder):
    """(frames, initialisation) in seconds, each of the slowest rank, from the results files."""
    total = re.compile(re.escape(facts.TOTAL_TIME[0]) + r"(\S+)" + re.escape(facts.TOTAL_TIME[1]))
    init = facts.initialization_pattern()
    frames, initialisation = [], []
    for path in glob.glob(os.path.join(folder, facts.results_file_glob(PROGRAM))):
        with open(path, errors="replace") as results:
            for line in results:
                line = line.rstrip("\n")
                if match := total.match(line):
                    frames.append(float(match[1]))
                elif match := init.fullmatch(line):
                    initialisation.append(float(match["seconds"]))
    if not frames or not initialisation:
        raise RuntimeError(f"no summary or no initialisation line in the results of {folder}")
    return max(frames), max(initialisation)


def spread(values):
    return (f"{min(values):7.3f} {statistics.median(values):7.3f} {max(values):7.3f}")


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--runs", type=int, default=5, help="runs a side (at least 5 in all)")
    parser.add_argument("--np", type=int, default=3)
    parser.add_argument("--frames", type=int, default=12)
    parser.add_argument("--cache", choices=("warm", "fresh", "off"), default="warm")
    parser.add_argument("--build", default=os.path.join(REPO, "build"))
    parser.add_argument("--keep", help="leave the series in this folder (made, must not exist)")
    args = parser.parse_args(argv)
    if args.runs * 2 < 5:
        parser.error("--runs must give at least 5 runs (--ab runs it on each side)")

    with tempfile.TemporaryDirectory() as scratch:
        outdir = os.path.abspath(args.keep) if args.keep else os.path.join(scratch, "series")
        cache = "off" if args.cache == "off" else os.path.join(scratch, "cache")
        env = dict(os.environ, BENCH_BUILD_DIR=os.path.abspath(args.build),
                   SHARDFALL_CACHE_PATH=cache)
        if args.cache == "warm":
            subprocess.run([os.path.join(REPO, "benchjob"), "--np", "2", "--exact-frames", "1",
                            "--display", "virtual", "--outdir", os.path.join(scratch, "warming"),
                            PROGRAM], env=env, check=True, stdin=subprocess.DEVNULL,
                           stdout=subprocess.DEVNULL, timeout=600)
        command = [os.path.join(REPO, "benchjob"), "--np",
                   str(args.np), "--exact-frames", str(args.frames), "--display", "virtual",
                   "--ab", "--runs", str(args.runs), "--outdir", outdir, PROGRAM]
        series_wall, runs = timed_series(command, env)
        rows = []
        for name, wall in runs:
            frames, initialisation = slowest_rank(os.path.join(outdir, name))
            rows.append((wall, frames, initialisation, wall - frames - initialisation))

    print(" ".join(command))
    print(f"cache {args.cache}; {len(rows)} runs; seconds, slowest rank's where a rank's")
    print(f"  {'':18}{'min':>7} {'median':>7} {'max':>7}")
    for column, title in enumerate(("wall time of a run", "frames", "initialisation",
                                    "the rest")):
        print(f"  {title:18}{spread([row[column] for row in rows])}")
    inside = sum(row[0] for row in rows)
    print(f"  series: {series_wall:.2f} s wall, {series_wall / len(rows):.2f} s a run, "
          f"{series_wall - inside:.2f} s outside its runs")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
