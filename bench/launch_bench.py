#!/usr/bin/env python3
"""What a job pays to start under Slurm's srun against the MPI's own launcher.

    bench/launch_bench.py [--runs N] [--mpi openmpi|mpich] [--build DIR]

Starts a private single-node Slurm (tests/e2e/slurm_cluster.py; needs root, Slurm and munge) and
times, alternating the launchers, N fresh runs of each of:

    bare   three processes of /bin/true: srun -n 3 --mpi=<plugin> (a job and a step made for
           them) against mpirun -np 3 / mpiexec -n 3
    job    a whole benchjob job: --np 3 --exact-frames 1 shardfall on private displays, through
           --launcher srun against the MPI's launcher

and prints the median, the fastest and the slowest wall time of each, and the medians' difference.
The node has 2 CPUs, so srun is given --overcommit and mpirun --oversubscribe. Nothing else should
run on the machine meanwhile.
"""

import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(REPO, "tests", "e2e"))
sys.path.insert(0, REPO)
from benchtools import launchers  # noqa: E402
import slurm_cluster  # noqa: E402

MPI_COMMANDS = {
    "openmpi": ["mpirun", "--oversubscribe"] + (["--allow-run-as-root"] if os.geteuid() == 0
                                                else []) + ["-np", "3"],
    "mpich": ["mpiexec.mpich", "-n", "3"],
}


def timed(command, env):
    start = time.monotonic()
    result = subprocess.run(command, env=env, stdin=subprocess.DEVNULL, capture_output=True,
                            text=True, timeout=600)
    took = time.monotonic() - start
    if result.returncode != 0:
        raise RuntimeError(f"{' '.join(command)} failed ({result.returncode}):\n"
                           f"{result.stderr[-3000:]}")
    return took


def commands(mpi, scratch, run):
    """{(case, launcher): command} of one round."""
    srun = launchers.srun_command("srun", 3, launchers.PMI_PLUGINS[mpi], []) + ["--overcommit"]
    job = [sys.executable, os.path.join(REPO, "benchjob"), "--np", "3",
           "--exact-frames", "1", "--display", "virtual", "shardfall"]
    mpiexec = MPI_COMMANDS[mpi][0]
    return {
        ("bare", "srun"): srun + ["true"],
        ("bare", mpiexec): MPI_COMMANDS[mpi] + ["true"],
        ("job", "srun"): job[:2] + ["--launcher", "srun", "--outdir",
                                    os.path.join(scratch, f"srun-{run}")] + job[2:] +
                         ["--", "--overcommit"],
        ("job", mpiexec): job[:2] + ["--mpiexec", mpiexec, "--outdir",
                                     os.path.join(scratch, f"mpi-{run}")] + job[2:],
    }


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--mpi", choices=sorted(MPI_COMMANDS), default="openmpi")
    parser.add_argument("--build", help="build tree (default build, or build-mpich for MPICH)")
    args = parser.parse_args()
    build = os.path.abspath(args.build or os.path.join(
        REPO, "build" if args.mpi == "openmpi" else "build-mpich"))
    reason = slurm_cluster.missing()
    if reason:
        sys.exit(f"launch_bench: {reason}")

    cluster = slurm_cluster.Cluster().start()
    times = {}
    try:
        env = cluster.environment(dict(os.environ, BENCH_BUILD_DIR=build))
        env.pop("DISPLAY", None)
        with tempfile.TemporaryDirectory(prefix="launch-bench-") as scratch:
            for run in range(args.runs):
                for key, command in commands(args.mpi, scratch, run).items():
                    times.setdefault(key, []).append(timed(command, env))
    finally:
        cluster.stop()

    print(f"{args.runs} fresh runs each, {args.mpi}, wall time in seconds")
    print(f"{'case':6} {'launcher':14} {'median':>7} {'min':>7} {'max':>7}")
    for (case, launcher), values in times.items():
        print(f"{case:6} {launcher:14} {statistics.median(values):7.2f} {min(values):7.2f} "
              f"{max(values):7.2f}")
    mpiexec = MPI_COMMANDS[args.mpi][0]
    for case in ("bare", "job"):
        difference = (statistics.median(times[(case, "srun")]) -
                      statistics.median(times[(case, mpiexec)]))
        print(f"{case}: srun - {mpiexec} = {difference:+.2f} s (medians)")


if __name__ == "__main__":
    main()
