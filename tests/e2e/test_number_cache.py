"""shardfall's number buffer cache in real jobs: a two-rank job with a cold cache (one rank fills
and stores, the other waits and reads), then with a warm one (both read). Both give the same
workload digest, which is that of the bytes in the cache file; job.json says where each rank's
buffer came from; the one line about the fill goes to stderr, never to the console."""

import glob
import hashlib
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import unittest

import rig
from benchtools import program_facts
from test_launcher import LAUNCHER

HEADER_BYTES = 4096
DRAWN_BYTES = 67108864  # the bytes the frames read: what the workload digest covers
FILLED = "shardfall: number buffer filled"


def run_job(directory, cache):
    env = dict(os.environ, BENCH_BUILD_DIR=os.path.abspath(rig.BUILD_DIR),
               **{program_facts.CACHE_PATH_VARIABLE: cache})
    env.pop("DISPLAY", None)
    process = subprocess.Popen(
        [sys.executable, LAUNCHER, "--np", "3", "--exact-frames", "2", "--display", "virtual",
         "--outdir", directory, "shardfall"], env=env, stdin=subprocess.DEVNULL,
        stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, start_new_session=True)
    try:
        out, err = process.communicate(timeout=600)
    except subprocess.TimeoutExpired:
        os.killpg(process.pid, signal.SIGTERM)
        out, err = process.communicate(timeout=60)
        raise AssertionError(f"benchjob did not end within 600 s:\n{out}\n{err}")
    return process.returncode, out, err


class NumberCacheJobTest(unittest.TestCase):
    def setUp(self):
        if not rig.launcher_available():
            raise AssertionError(f"{rig.MPIEXEC} and Xvfb are required")
        self.workdir = tempfile.mkdtemp(prefix="e2e-number-cache-")
        self.addCleanup(shutil.rmtree, self.workdir, ignore_errors=True)

    def test_cold_then_warm_cache_gives_the_same_workload_and_says_where_buffers_came_from(self):
        cache = os.path.join(self.workdir, "cache")
        jobs = {}
        for start in ("cold", "warm"):
            directory = os.path.join(self.workdir, start)
            status, out, err = run_job(directory, cache)
            self.assertEqual(status, 0, out + err)
            with open(os.path.join(directory, "job.json")) as f:
                displays = json.load(f)["displays"]
            with open(os.path.join(directory, "console.txt"), errors="replace") as f:
                console = f.read()
            self.assertNotIn("number buffer", console)
            jobs[start] = (displays, [line for line in err.splitlines() if FILLED in line])

        cold, cold_lines = jobs["cold"]
        warm, warm_lines = jobs["warm"]
        # Cold: one rank filled and stored the buffer, the other read what it stored.
        self.assertEqual(sorted(entry["buffer_source"] for entry in cold), ["cache", "fill"])
        self.assertEqual(len(cold_lines), 1, cold_lines)
        self.assertIn("(no cache file yet); stored there for the next start", cold_lines[0])
        # Warm: both read it, silently.
        self.assertEqual([entry["buffer_source"] for entry in warm], ["cache", "cache"])
        self.assertEqual(warm_lines, [])

        digests = {entry["workload_digest"] for entry in cold + warm}
        self.assertEqual(len(digests), 1, digests)
        (stored,) = glob.glob(os.path.join(cache, "numbers-v*-67108864.bin"))
        with open(stored, "rb") as f:
            f.seek(HEADER_BYTES)
            self.assertEqual(hashlib.sha256(f.read(DRAWN_BYTES)).hexdigest(), digests.pop())


if __name__ == "__main__":
    unittest.main()
