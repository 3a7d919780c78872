"""Series of real jobs (benchjob --runs and --ab) and their comparison over runs (benchreport
compare): identical sides, a real slowdown (Mesa's softpipe against llvmpipe), one run against
one, a run folder without results and runs of different work.

Jobs are small: shardfall with one window rank and 6 exact frames on private Xvfb displays.
Identical sides are called different with a chance of at most 2/70 when their runs are
exchangeable (the smallest p of 4 runs against 4); the interleaving keeps drift off the
comparison."""

import glob
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import unittest

import rig
from test_launcher import LAUNCHER

REPORT = os.path.abspath(os.path.join(rig.BUILD_DIR, "report", "benchreport"))
JOB = ["--np", "2", "--exact-frames", "6", "--display", "virtual"]
ABBA = ["base", "new", "new", "base", "base", "new", "new", "base", "base", "new"]


def run_launcher(args, cwd, timeout=600, env_changes=None):
    """Runs benchjob in a session of its own; (status, stdout, stderr)."""
    env = dict(os.environ, BENCH_BUILD_DIR=os.path.abspath(rig.BUILD_DIR))
    env.pop("DISPLAY", None)
    env.update(env_changes or {})
    process = subprocess.Popen([sys.executable, LAUNCHER, *args], cwd=cwd, env=env,
                               stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, text=True, start_new_session=True)
    try:
        out, err = process.communicate(timeout=timeout)
    except subprocess.TimeoutExpired:
        os.killpg(process.pid, signal.SIGTERM)
        out, err = process.communicate(timeout=60)
        raise AssertionError(f"benchjob did not end within {timeout} s:\n{out}\n{err}")
    return process.returncode, out, err


def compare(*args):
    result = subprocess.run([REPORT, "compare", *args], capture_output=True, text=True,
                            stdin=subprocess.DEVNULL, timeout=120)
    return result.returncode, result.stdout, result.stderr


def read_json(path):
    with open(path) as f:
        return json.load(f)


class RunSeriesTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not rig.launcher_available():
            raise AssertionError(f"{rig.MPIEXEC} and Xvfb are required")
        cls.workdir = os.path.realpath(tempfile.mkdtemp(prefix="e2e-series-"))
        cls.same = os.path.join(cls.workdir, "same")
        cls.status, cls.out, cls.err = run_launcher(
            JOB + ["--ab", "--runs", "4", "--outdir", cls.same, "shardfall"], cls.workdir)

    @classmethod
    def tearDownClass(cls):
        rig.remove_workdir(cls.workdir)

    def check_series(self, directory, new_env, runs=4):
        """The folders, every run's own job, and the order recorded in the series' job.json."""
        series = read_json(os.path.join(directory, "job.json"))
        self.assertEqual((series["series"], series["program"], series["runs_per_side"]),
                         ("ab", "shardfall", runs))
        self.assertEqual((series["base_env"], series["new_env"]), ({}, new_env))
        self.assertEqual([entry["side"] for entry in series["order"]], ABBA[:2 * runs])
        counts = {"base": 0, "new": 0}
        displays = set()
        for position, entry in enumerate(series["order"], 1):
            counts[entry["side"]] += 1
            run = os.path.join(directory, entry["side"], f"run-{counts[entry['side']]:02d}")
            self.assertEqual((entry["position"], entry["run"], entry["exit_status"]),
                             (position, os.path.relpath(run, directory), 0))
            job = read_json(os.path.join(run, "job.json"))
            self.assertEqual((job["exit_status"], job["end_mode"], job["end_value"]),
                             (0, "exact-frames", 6))
            self.assertEqual(len(glob.glob(os.path.join(run, "results_shardfall_*.txt"))), 1)
            self.assertTrue(os.path.exists(os.path.join(run, "benchjob.log")))
            # No page of its own during the series (without --run-pages).
            self.assertFalse(os.path.exists(os.path.join(run, "report.html")))
            (display,) = job["displays"]
            self.assertIs(display["virtual"], True)
            displays.add(display["display"])
        # One private display served the rank in every run of the series.
        self.assertEqual(len(displays), 1, displays)
        return read_json(os.path.join(directory, "comparison.json"))

    def test_identical_sides_draw_the_same_picture_and_get_a_verdict_of_their_figures(self):
        self.assertEqual(self.status, 0, self.out + self.err)
        comparison = self.check_series(self.same, {})
        job = comparison["job"]
        self.assertEqual((job["runs_base"], job["runs_new"]), (4, 4))
        # The same program on the same renderer draws the same picture, every time.
        self.assertIs(comparison["pictures_match"], True, json.dumps(comparison["pictures"]))
        # Whether 4 identical runs against 4 are called different is chance (2/70 of the time
        # when the runs are exchangeable; the simulation tests hold that rate), so this checks
        # that the verdict is the one its p and its interval give.
        self.assertIsNotNone(job["p_value"])
        low, high = job["ci_percent"]
        called = job["p_value"] < 0.05 and (low > 0 or high < 0)
        self.assertIs(job["significant"], called, json.dumps(job))
        verdict = ("faster" if low > 0 else "slower") if called else "~"
        self.assertRegex(self.out, rf"\njob +\(sum\) .* 4\+4  {verdict} ")
        self.assertRegex(self.out, r"run 8 of 8: base/run-04 \.\.\. aggregate \S+ triangles/s\n")
        # The comparison's page, from the call that printed the comparison.
        page = os.path.join(self.same, "report.html")
        self.assertIn(f"\nPage: {page}\nResults: {self.same}\n", self.out)
        with open(page) as f:
            self.assertIn("<h1>shardfall comparison</h1>", f.read())

    def test_softpipe_is_a_significant_slowdown_with_its_interval_below_zero(self):
        # Five runs a side: now and then the rest of the machine slows one llvmpipe run to
        # softpipe's rates (seen: 43 triangles/s against 95 to 170, softpipe 35 to 63), and
        # 4 against 4 is significant only when every run of one side is slower than every run
        # of the other; 5 against 5 still is with two runs out of order.
        directory = os.path.join(self.workdir, "softpipe")
        status, out, err = run_launcher(
            JOB + ["--ab", "--runs", "5", "--new-env", "GALLIUM_DRIVER=softpipe", "--outdir",
                   directory, "shardfall"], self.workdir)
        self.assertEqual(status, 0, out + err)
        comparison = self.check_series(directory, {"GALLIUM_DRIVER": "softpipe"}, runs=5)
        for run in glob.glob(os.path.join(directory, "new", "run-*")):
            renderer = read_json(os.path.join(run, "job.json"))["displays"][0]["gl_renderer"]
            self.assertIn("softpipe", renderer)
        for entry in (comparison["job"], comparison["ranks"][0]):
            self.assertIs(entry["significant"], True, json.dumps(comparison))
            self.assertLess(entry["change_percent"], 0)
            self.assertLess(entry["ci_percent"][1], 0)
            self.assertLess(entry["p_value"], 0.05)
        self.assertRegex(out, r"\njob +\(sum\) .* 5\+5  slower ")

    def test_one_run_against_one_gives_no_verdict(self):
        base = os.path.join(self.same, "base", "run-01")
        new = os.path.join(self.same, "new", "run-01")
        status, out, err = compare(base, new)
        self.assertEqual(status, 0, err)
        self.assertIn("\nNotes:\n  no verdict: a verdict needs at least 4 runs a side (base has 1, "
                      "new 1)\n", out)
        self.assertRegex(out, r"\njob +\(sum\) +\S+ +- +\S+ +- +[+-]\d+\.\d\d% +- +- +1\+1  -")
        job = json.loads(compare("--json", base, new)[1])["job"]
        self.assertEqual((job["p_value"], job["ci_percent"], job["significant"]),
                         (None, None, False))
        self.assertIsNotNone(job["change_percent"])

    def test_a_run_without_results_is_named_and_different_work_refused(self):
        copy = os.path.join(self.workdir, "copy")
        shutil.copytree(self.same, copy)
        for path in glob.glob(os.path.join(copy, "new", "run-02", "results_*")):
            os.remove(path)
        status, out, err = compare("--json", os.path.join(copy, "base"), os.path.join(copy, "new"))
        self.assertEqual(status, 1, err)
        run = os.path.join(copy, "new", "run-02")
        self.assertEqual(err, f"benchreport: {run}: no results_*.txt files; run left out\n")
        comparison = json.loads(out)
        self.assertEqual((comparison["job"]["runs_base"], comparison["job"]["runs_new"]), (4, 3))
        self.assertIn(f"new: {run}: no results_*.txt files; run left out", comparison["notes"])

        # A run that drew other bytes: refused, the runs named.
        job_file = os.path.join(copy, "new", "run-03", "job.json")
        job = read_json(job_file)
        digest = job["displays"][0]["workload_digest"]
        job["displays"][0]["workload_digest"] = "0" * 64
        with open(job_file, "w") as f:
            json.dump(job, f)
        status, out, err = compare(os.path.join(copy, "base"), os.path.join(copy, "new"))
        self.assertEqual(status, 2)
        self.assertEqual(out, "")
        self.assertEqual(err, f"benchreport: {run}: no results_*.txt files; run left out\n"
                              f"benchreport compare: refused: rank 1 ran another workload: digest "
                              f"{digest} in base run {os.path.join(copy, 'base', 'run-01')}, "
                              f"{'0' * 64} in new run {os.path.join(copy, 'new', 'run-03')} "
                              "(--force compares anyway)\n")

    def test_repeated_runs_give_their_median_and_spread(self):
        # --runs auto makes 3 runs before it looks at their spread; a target no spread exceeds
        # ends it there, below --max-runs.
        directory = os.path.join(self.workdir, "runs")
        status, out, err = run_launcher(
            JOB + ["--runs", "auto", "--target-cv", "1000", "--max-runs", "5", "--run-pages",
                   "--outdir", directory, "shardfall"], self.workdir)
        self.assertEqual(status, 0, out + err)
        self.assertEqual(sorted(os.listdir(directory)),
                         ["job.json", "report.html", "run-01", "run-02", "run-03"])
        series = read_json(os.path.join(directory, "job.json"))
        self.assertEqual((series["series"], series["runs"], series["auto"]),
                         ("runs", "auto", {"target_cv_percent": 1000, "max_runs": 5}))
        self.assertEqual([entry["run"] for entry in series["order"]],
                         ["run-01", "run-02", "run-03"])
        self.assertRegex(out, r"\nrun-to-run spread \d+\.\d %, at most 1000 %: no more runs\n")
        rates = [float(r) for r in re.findall(r"^  run-0\d  (\S+)$", out, re.MULTILINE)]
        self.assertEqual(len(rates), 3, out)
        median = re.search(r"\n  median  (\S+)  \(run-to-run spread: cv (\S+) %\)\n", out)
        self.assertIsNotNone(median, out)
        self.assertAlmostEqual(float(median[1]), sorted(rates)[1], delta=1e-5 * max(rates))
        self.assertIn("\nRuns: 3 of shardfall\n  run     aggregate triangles/s\n", out)
        # The series' page links each run's own page, written with --run-pages.
        page = os.path.join(directory, "report.html")
        self.assertIn(f"\nPage: {page}\nResults: {directory}\n", out)
        with open(page) as f:
            text = f.read()
        for run in ("run-01", "run-02", "run-03"):
            self.assertIn(f'<a href="{run}/report.html">{run}</a>', text)


    def test_interrupting_a_series_ends_its_job_and_starts_no_more(self):
        directory = os.path.join(self.workdir, "interrupted")
        env = dict(os.environ, BENCH_BUILD_DIR=os.path.abspath(rig.BUILD_DIR))
        env.pop("DISPLAY", None)
        process = subprocess.Popen(
            [sys.executable, LAUNCHER, "--np", "2", "--display", "virtual", "--seconds", "600",
             "--runs", "3", "--outdir", directory, "shardfall"], cwd=self.workdir, env=env,
            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
            start_new_session=True)
        try:
            log = os.path.join(directory, "run-01", "benchjob.log")

            def initialised():
                if not os.path.exists(log):
                    return False
                with open(log, errors="replace") as f:
                    return "Secs to Initialize." in f.read()
            rig.wait_until(lambda: initialised() or process.poll() is not None, 120,
                           "the first run's initialisation line")
            process.send_signal(signal.SIGINT)
            out, err = process.communicate(timeout=120)
        finally:
            if process.poll() is None:
                os.killpg(process.pid, signal.SIGKILL)
                process.wait()
        self.assertEqual(process.returncode, 130, out + err)
        self.assertRegex(out, r"^run 1 of 3: run-01 \.\.\. .*; interrupted\n")
        self.assertIn(f"benchjob: interrupted; the runs so far are in {directory}\n", out)
        self.assertEqual(sorted(os.listdir(directory)), ["job.json", "run-01"])
        self.assertEqual(len(read_json(os.path.join(directory, "job.json"))["order"]), 1)
        # Nothing of the job is left: no process runs in its folder or names it.
        left = []
        for entry in os.listdir("/proc"):
            try:
                cwd = os.readlink(f"/proc/{entry}/cwd")
                with open(f"/proc/{entry}/cmdline", "rb") as f:
                    command = f.read().decode(errors="replace")
            except (OSError, ValueError):
                continue
            if cwd.startswith(directory) or directory in command:
                left.append(command)
        self.assertEqual(left, [])


if __name__ == "__main__":
    unittest.main()
