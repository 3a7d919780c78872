#!/usr/bin/env python3
"""What a shardfall user waits for at start-up, against the fill's floors.

    bench/startup_bench.py [--runs N] [--build DIR]

Runs shardfall N times as a fresh job (benchjob --np 2 --frames 1 on a private display) and
reads the initialisation time it reports, with the number buffer's cache off (the fill) and
warm (read from a cache of its own, filled beforehand); runs fill_bench N times for the fill of a fresh
buffer, the C-library loop on a fresh buffer and a plain write of a fresh buffer. Prints the
median and the worst of each, and two ratios beside the goals the fill was designed for:

    C-library fill of a fresh buffer / shardfall's reported initialisation   (goal >= 4.5)
    fill of a fresh buffer / plain write of a fresh buffer                   (goal <= 2.5)

It reports and does not judge: it exits 0 whatever the figures, and non-zero only when a run
fails. Nothing else should run on the machine meanwhile.
"""

import argparse
import glob
import json
import os
import re
import statistics
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(HERE)
sys.path.insert(0, REPO)
from benchtools import program_facts as facts  # noqa: E402  (the programs' texts)


def shardfall_initialisation(build, directory, cache="off"):
    """The initialisation time of rank 1 of one fresh two-process job, with the number buffer's
    cache in that folder ("off": the fill itself)."""
    env = dict(os.environ, BENCH_BUILD_DIR=build, SHARDFALL_CACHE_PATH=cache)
    job = subprocess.run([os.path.join(REPO, "benchjob"), "--np", "2", "--frames", "1",
                          "--display", "virtual", "--outdir", directory, "shardfall"],
                         env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True,
                         timeout=600)
    if job.returncode != 0:
        raise RuntimeError(f"benchjob failed ({job.returncode}):\n{job.stderr}")
    (results,) = glob.glob(os.path.join(directory, facts.results_file_glob("shardfall", 1)))
    with open(results, errors="replace") as f:
        for line in f:
            match = facts.initialization_pattern(1).fullmatch(line.rstrip("\n"))
            if match:
                return float(match["seconds"])
    raise RuntimeError(f"no initialisation line in {results}")


def fill_times(build, path):
    """{benchmark name: seconds} of one fill_bench process, fresh-buffer cases only."""
    names = f"^(fill/{path}/fresh|cLibrary/fresh|plainWrite/fresh)/"
    result = subprocess.run([os.path.join(build, "bench", "fill_bench"),
                             f"--benchmark_filter={names}", "--benchmark_min_time=0",
                             "--benchmark_format=json"],
                            check=True, capture_output=True, text=True, timeout=600)
    times = {}
    for entry in json.loads(result.stdout)["benchmarks"]:
        times[entry["name"].removesuffix("/manual_time")] = entry["real_time"] / 1000.0
    return times


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--build", default=os.path.join(REPO, "build"))
    args = parser.parse_args(argv)
    build = os.path.abspath(args.build)
    workload = subprocess.run([os.path.join(build, "shardfall", "shardfall-workload")],
                              check=True, capture_output=True, text=True).stdout
    path = re.search(r"^fill_path (\S+)$", workload, re.M)[1]

    samples = {"shardfall initialisation": [], "initialisation, warm cache": []}
    with tempfile.TemporaryDirectory() as scratch:
        cache = os.path.join(scratch, "cache")
        shardfall_initialisation(build, os.path.join(scratch, "warming"), cache)
        for run in range(args.runs):
            samples["shardfall initialisation"].append(
                shardfall_initialisation(build, os.path.join(scratch, f"job{run}")))
            samples["initialisation, warm cache"].append(
                shardfall_initialisation(build, os.path.join(scratch, f"warm{run}"), cache))
            for name, seconds in fill_times(build, path).items():
                samples.setdefault(name, []).append(seconds)

    median = {name: statistics.median(values) for name, values in samples.items()}
    print(f"fill path {path}, {args.runs} fresh processes each")
    for name, values in samples.items():
        print(f"  {name:28} median {median[name]:.3f} s   worst {max(values):.3f} s")
    init_ratio = median["cLibrary/fresh"] / median["shardfall initialisation"]
    cold_ratio = median[f"fill/{path}/fresh"] / median["plainWrite/fresh"]
    print(f"  C-library fill / initialisation  {init_ratio:.2f}x   (goal >= 4.5, aim 6)")
    print(f"  fill / plain write               {cold_ratio:.2f}x   (goal <= 2.5)")
    saved = median["shardfall initialisation"] - median["initialisation, warm cache"]
    print(f"  a warm cache saves               {saved:.3f} s of the initialisation "
          f"(the fill of a fresh buffer: {median[f'fill/{path}/fresh']:.3f} s)")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
