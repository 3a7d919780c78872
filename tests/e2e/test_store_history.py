"""benchjob --db and --label with real jobs: two labels of 8 runs each, the second made slower
by a preloaded library that waits half a second in every buffer swap (a frame of these small
jobs takes about a tenth of that); benchreport history finds the change point between them and
the gate fails. A store that is down loses nothing: the job folder is complete, one line says
how to store it later, and benchjob keeps its status."""

import json
import os
import shlex
import shutil
import subprocess
import tempfile
import unittest

import rig
from test_run_series import REPORT, run_launcher

JOB = ["--np", "2", "--exact-frames", "6", "--display", "virtual"]
SLOW_SWAP = r"""
#define _GNU_SOURCE
#include <dlfcn.h>
#include <time.h>
#include <GL/glx.h>

/* Every buffer swap waits half a second, then swaps. */
void glXSwapBuffers(Display* display, GLXDrawable drawable) {
    static void (*next)(Display*, GLXDrawable);
    if (!next) next = (void (*)(Display*, GLXDrawable))dlsym(RTLD_NEXT, "glXSwapBuffers");
    struct timespec wait = {0, 500000000};
    nanosleep(&wait, 0);
    next(display, drawable);
}
"""


class StoreHistory(unittest.TestCase):
    def setUp(self):
        if not rig.launcher_available():
            raise AssertionError(f"{rig.MPIEXEC} and Xvfb are required")
        self.workdir = os.path.realpath(tempfile.mkdtemp(prefix="e2e-store-"))
        self.addCleanup(shutil.rmtree, self.workdir, True)
        self.db = os.path.join(self.workdir, "results.db")

    def history(self, *args):
        return subprocess.run([REPORT, "history", "--db", self.db, "--by", "build", *args],
                              capture_output=True, text=True, timeout=300)

    def test_a_slower_build_is_a_change_point_and_fails_the_gate(self):
        slow = rig.build_preload(self.workdir, "slow-swap", SLOW_SWAP)
        for build, env in (("1", {}), ("2", {"LD_PRELOAD": slow})):
            status, out, err = run_launcher(
                JOB + ["--runs", "8", "--db", self.db, "--label", f"build={build}",
                       "--outdir", os.path.join(self.workdir, f"build-{build}"), "shardfall"],
                self.workdir, timeout=900, env_changes=env)
            self.assertEqual(status, 0, out + err)
            self.assertEqual(out.count("Stored: "), 8, out)
        history = self.history("--json")
        self.assertEqual(history.returncode, 0, history.stderr)
        series = json.loads(history.stdout)["series"]
        self.assertEqual(len(series), 1, history.stdout)
        self.assertEqual(len(series[0]["points"]), 16)
        changes = series[0]["change_points"]
        self.assertEqual(len(changes), 1, history.stdout)
        self.assertEqual(changes[0]["direction"], "slower")
        self.assertEqual((changes[0]["before"]["build"], changes[0]["after"]["build"]), ("1", "2"))
        self.assertLess(changes[0]["ci_percent"][1], 0)
        self.assertEqual(self.history("--fail-on", "regression").returncode, 3)

    def test_a_store_that_is_down_loses_nothing(self):
        # A socket folder where no server listens.
        nowhere = tempfile.mkdtemp(dir=self.workdir)
        down = f"postgresql://nobody@/results?host={nowhere}"
        job = os.path.join(self.workdir, "job")
        status, out, err = run_launcher(JOB + ["--db", down, "--label", "build=1", "--outdir",
                                               job, "shardfall"], self.workdir)
        self.assertEqual(status, 0, out + err)
        lines = [line for line in out.splitlines() if "not stored" in line]
        self.assertEqual(len(lines), 1, out)
        self.assertIn(f"({down}: cannot open the store: connection to server on socket", lines[0])
        later_command = ["benchreport", "store", "--db", down, "--label", "build=1", job]
        self.assertIn(f"store it later with: {shlex.join(later_command)}", lines[0])
        with open(os.path.join(job, "job.json")) as f:
            self.assertTrue(json.load(f)["job_id"])
        # Storing it later, as the line says, into a store that works.
        later = subprocess.run([REPORT, "store", "--db", self.db, job], capture_output=True,
                               text=True, timeout=120)
        self.assertEqual(later.returncode, 0, later.stderr)


if __name__ == "__main__":
    unittest.main()
