"""benchjob under careless and hostile use: what it refuses before anything runs (one line, exit
status 2, nothing touched), what a job does with a folder or stdout that fails under it, and how
a signal ends a job, a series and a report.

The jobs run the probe (tests/probe: the harness with a workload that draws nothing) in
shardfall's place, ended by --seconds, so that each takes a few seconds under llvmpipe; its
results files are not shardfall's, so their report says so and fails, which none of these cases
looks at. Root only for the small file systems (tmpfs) of the read-only and full cases.
"""

import hashlib
import json
import os
import shutil
import signal
import subprocess
import tempfile
import time
import unittest

import rig

REPO = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
LAUNCHER = os.path.join(REPO, "benchjob")
# A job of the probe, ended by time: a few seconds.
JOB = ["--np", "2", "--seconds", "1", "--display", "virtual"]
LONG_JOB = ["--np", "2", "--seconds", "600", "--display", "virtual"]

# benchreport standing in for the real one: says it started, leaves a child and a file in
# its $TMPDIR, and waits to be ended.
SLOW_REPORT = """#!/bin/sh
echo "$TMPDIR" > "$SLOW_REPORT_STATE/tmpdir"
touch "$TMPDIR/plot.gp"
sleep 600 &
echo $$ $! > "$SLOW_REPORT_STATE/pids"
echo "report started"
wait
"""

# The program standing in for shardfall in the resumed series: the probe, except in a run
# folder named by $HOLD_RUN while the file $HOLD exists, where it tells so and waits to be
# ended.
HOLDING_PROGRAM = """#!/bin/sh
case "$PWD" in
*/"$HOLD_RUN") if [ -e "$HOLD" ]; then touch "$HOLD.reached"; exec sleep 600; fi ;;
esac
exec "$PROBE" "$@"
"""


def snapshot(path):
    """Every entry under path with its type, size and content digest (links as their target):
    what 'untouched' compares."""
    if not os.path.lexists(path):
        return None
    if os.path.islink(path) or not os.path.isdir(path):
        return describe(path)
    out = {}
    for root, dirs, files in os.walk(path):
        for name in dirs + files:
            full = os.path.join(root, name)
            out[os.path.relpath(full, path)] = describe(full)
    return out


def describe(path):
    if os.path.islink(path):
        return ("link", os.readlink(path))
    if os.path.isdir(path):
        return ("folder",)
    with open(path, "rb") as f:
        return ("file", hashlib.sha256(f.read()).hexdigest())


def running(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0] not in "ZX"
    except OSError:
        return False


class JobRefusalsTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not rig.launcher_available():
            raise unittest.SkipTest("no MPI launcher")
        cls.scratch = tempfile.mkdtemp(prefix="job-refusals-")
        # A build folder whose shardfall is the probe, and whose benchreport is the real one
        # or, for the report's own case, the slow stand-in.
        cls.build = os.path.join(cls.scratch, "build")
        os.makedirs(os.path.join(cls.build, "shardfall"))
        os.makedirs(os.path.join(cls.build, "report"))
        os.symlink(rig.program_path("harness_probe"),
                   os.path.join(cls.build, "shardfall", "shardfall"))
        os.symlink(os.path.abspath(os.path.join(rig.BUILD_DIR, "report", "benchreport")),
                   os.path.join(cls.build, "report", "benchreport"))
        cls.slow_build = os.path.join(cls.scratch, "slow-build")
        os.makedirs(os.path.join(cls.slow_build, "report"))
        os.symlink(os.path.join(cls.build, "shardfall"),
                   os.path.join(cls.slow_build, "shardfall"))
        slow = os.path.join(cls.slow_build, "report", "benchreport")
        with open(slow, "w") as f:
            f.write(SLOW_REPORT)
        os.chmod(slow, 0o755)
        cls.hold_build = os.path.join(cls.scratch, "hold-build")
        os.makedirs(os.path.join(cls.hold_build, "shardfall"))
        os.symlink(os.path.join(cls.build, "report"), os.path.join(cls.hold_build, "report"))
        holding = os.path.join(cls.hold_build, "shardfall", "shardfall")
        with open(holding, "w") as f:
            f.write(HOLDING_PROGRAM)
        os.chmod(holding, 0o755)
        cls.mounts = []

    @classmethod
    def tearDownClass(cls):
        for mount in cls.mounts:
            subprocess.run(["umount", mount], check=False)
        shutil.rmtree(cls.scratch, ignore_errors=True)

    def env(self, build=None, **changes):
        env = dict(os.environ, BENCH_BUILD_DIR=build or self.build, PROBE_PROGRAM="shardfall")
        env.pop("DISPLAY", None)
        env.update(changes)
        return env

    def launch(self, args, stdout=subprocess.PIPE, env=None, shell=None):
        """benchjob in a session of its own, its stderr piped (and stdout unless given)."""
        command = [LAUNCHER, *args, "shardfall"]
        if shell is not None:
            command = ["sh", "-c", shell + " " + " ".join(
                "'" + arg.replace("'", "'\\''") + "'" for arg in command)]
        return subprocess.Popen(command, env=env or self.env(), stdin=subprocess.DEVNULL,
                                stdout=stdout, stderr=subprocess.PIPE, start_new_session=True,
                                cwd=self.scratch)

    def finish(self, process, timeout=300):
        try:
            out, err = process.communicate(timeout=timeout)
        except subprocess.TimeoutExpired:
            os.killpg(process.pid, signal.SIGKILL)
            process.communicate()
            raise AssertionError(f"benchjob did not end within {timeout} s")
        decode = lambda data: (data or b"").decode(errors="replace")  # noqa: E731
        return process.returncode, decode(out), decode(err)

    def folder(self, name):
        path = os.path.join(self.scratch, name)
        shutil.rmtree(path, ignore_errors=True)
        return path

    def tmpfs(self, name, options):
        path = self.folder(name)
        os.makedirs(path)
        result = subprocess.run(["mount", "-t", "tmpfs", "-o", options, "tmpfs", path],
                                capture_output=True, text=True)
        if result.returncode != 0:
            self.skipTest(f"cannot mount a tmpfs here: {result.stderr.strip()}")
        self.mounts.append(path)
        return path

    def wait_for(self, path, text, timeout=120):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            try:
                with open(path, errors="replace") as f:
                    if text in f.read():
                        return
            except OSError:
                pass
            time.sleep(0.1)
        raise AssertionError(f"{text!r} not in {path} within {timeout} s")

    def test_refusals_before_anything_runs(self):
        """Each case: benchjob's arguments and environment, what exists before, the line."""
        base = self.folder("refusals")
        os.makedirs(base)
        used = os.path.join(base, "used")
        os.makedirs(used)
        with open(os.path.join(used, "job.json"), "w") as f:
            f.write("{}\n")
        used_series = os.path.join(base, "used-series")
        os.makedirs(os.path.join(used_series, "run-01"))
        a_file = os.path.join(base, "a-file")
        with open(a_file, "w") as f:
            f.write("kept\n")
        dangling = os.path.join(base, "dangling")
        os.symlink(os.path.join(base, "nothing"), dangling)
        missing = os.path.join(base, "missing-build")
        read_only = self.tmpfs("read-only", "ro,size=1m")
        full = self.tmpfs("full", "size=64k")
        fresh = os.path.join(base, "fresh")

        cases = [
            ("--np 1", ["--np", "1", "--seconds", "1", "--outdir", fresh], {},
             "--np 1: a job has 2 to 4096 processes"),
            ("--np 4097", ["--np", "4097", "--seconds", "1", "--outdir", fresh], {},
             "--np 4097: a job has 2 to 4096 processes"),
            ("outdir holds a job", JOB + ["--outdir", used], {},
             f"--outdir {used} already holds a job or series (job.json)"),
            ("outdir holds a series", JOB + ["--runs", "2", "--outdir", used_series], {},
             f"--outdir {used_series} already holds a job or series (run-01)"),
            ("outdir is a file", JOB + ["--outdir", a_file], {},
             f"--outdir {a_file} exists and is not a folder"),
            ("outdir is a dangling link", JOB + ["--outdir", dangling], {},
             f"--outdir {dangling} is a link to nothing"),
            ("read-only file system", JOB + ["--outdir", os.path.join(read_only, "job")], {},
             f"--outdir {read_only}/job cannot be made (Read-only file system)"),
            ("full file system", JOB + ["--outdir", os.path.join(full, "job")], {},
             f"--outdir {full}/job has "),
            ("under /proc", JOB + ["--outdir", "/proc/self/job"], {},
             "--outdir /proc/self/job cannot be made"),
            ("--resume of a job", JOB + ["--runs", "2", "--resume", "--outdir", used], {},
             f"--resume: {used} holds a job, not a series"),
            ("--resume of no folder", JOB + ["--runs", "2", "--resume", "--outdir", fresh], {},
             f"--resume: {fresh} is not a folder"),
            ("missing build", JOB + ["--outdir", fresh], {"BENCH_BUILD_DIR": missing},
             f"the environment names what is not there: BENCH_BUILD_DIR={missing}"),
            ("A/B, new side's build missing",
             JOB + ["--runs", "2", "--ab", f"--new-env=BENCH_BUILD_DIR={missing}",
                    "--outdir", fresh], {},
             f"the new side's environment names what is not there: BENCH_BUILD_DIR={missing}"),
            ("A/B, base side's preload missing",
             JOB + ["--runs", "2", "--ab", f"--base-env=LD_PRELOAD={missing}/lib.so",
                    "--outdir", fresh], {},
             f"the base side's environment names what is not there: "
             f"LD_PRELOAD={missing}/lib.so"),
        ]
        for name, args, env, line in cases:
            with self.subTest(name):
                before = {path: snapshot(path) for path in
                          (base, read_only, full, self.build)}
                status, out, err = self.finish(
                    self.launch(args, env=self.env(**env)), timeout=120)
                self.assertEqual(status, 2, err)
                self.assertEqual(out, "")
                self.assertEqual(err.count("\n"), 1, err)
                self.assertTrue(err.startswith("benchjob: " + line), err)
                self.assertEqual({path: snapshot(path) for path in before}, before)

    def test_a_used_folder_and_two_jobs_at_once(self):
        """A second job into a folder a job used is refused, and so is one that starts while a
        job runs there; the first job's files stay as they were."""
        directory = self.folder("shared")
        first = self.launch(LONG_JOB + ["--outdir", directory])
        self.wait_for(os.path.join(directory, "console.txt"), "Secs to Initialize.")
        # The running job goes on writing its files; the refused one adds none.
        before = sorted(snapshot(directory))
        status, out, err = self.finish(self.launch(JOB + ["--outdir", directory]), timeout=120)
        self.assertEqual(status, 2, err)
        self.assertEqual(err, f"benchjob: --outdir {directory} is in use by another benchjob "
                              "running there now\n")
        self.assertEqual(sorted(snapshot(directory)), before)
        os.killpg(first.pid, signal.SIGINT)
        status, _, err = self.finish(first)
        self.assertEqual(status, 128 + signal.SIGINT, err)

        before = snapshot(directory)
        status, out, err = self.finish(self.launch(JOB + ["--outdir", directory]), timeout=120)
        self.assertEqual(status, 2, err)
        self.assertTrue(err.startswith(f"benchjob: --outdir {directory} already holds a job"),
                        err)
        self.assertEqual(snapshot(directory), before)

    def test_an_interrupted_series_resumed(self):
        """Interrupted in run 2, resumed: run 1 kept as it was, run 2 made again in a clean
        folder, the cut one set aside and both recorded; the series then ends in order."""
        directory = self.folder("resumed")
        hold = os.path.join(self.scratch, "hold")
        open(hold, "w").close()
        env = self.env(self.hold_build, HOLD=hold, HOLD_RUN="run-02",
                       PROBE=rig.program_path("harness_probe"))
        series = JOB + ["--runs", "3", "--outdir", directory]
        process = self.launch(series, env=env)
        self.wait_for(hold + ".reached", "", timeout=300)
        os.killpg(process.pid, signal.SIGTERM)
        status, out, err = self.finish(process)
        self.assertEqual(status, 128 + signal.SIGTERM, err)
        with open(os.path.join(directory, "job.json")) as f:
            record = json.load(f)
        self.assertEqual(record["interrupted_by"], signal.SIGTERM)
        self.assertEqual([entry.get("interrupted", False) for entry in record["order"]],
                         [False, True])
        run_one = snapshot(os.path.join(directory, "run-01"))
        cut = snapshot(os.path.join(directory, "run-02"))

        # Without --resume the folder is refused as it is.
        before = snapshot(directory)
        status, _, err = self.finish(self.launch(series, env=env))
        self.assertEqual(status, 2, err)
        self.assertIn("--resume", err)
        self.assertEqual(snapshot(directory), before)

        os.remove(hold)
        status, out, err = self.finish(self.launch(series + ["--resume"], env=env))
        self.assertEqual(status, 0, err)
        with open(os.path.join(directory, "job.json")) as f:
            record = json.load(f)
        self.assertNotIn("interrupted_by", record)
        self.assertEqual([entry["run"] for entry in record["order"]],
                         ["run-01", "run-02", "run-03"])
        self.assertEqual([entry["exit_status"] for entry in record["order"]], [0, 0, 0])
        self.assertEqual([(entry["run"], entry["set_aside_as"])
                          for entry in record["interrupted"]],
                         [("run-02", ".run-02.interrupted-1")])
        self.assertEqual(len(record["resumed"]), 1)
        self.assertEqual(snapshot(os.path.join(directory, "run-01")), run_one)
        self.assertEqual(snapshot(os.path.join(directory, ".run-02.interrupted-1")), cut)
        for run in ("run-02", "run-03"):
            results = [name for name in os.listdir(os.path.join(directory, run))
                       if name.startswith("results_")]
            self.assertEqual(len(results), 1, run)  # one window rank, one file

    def test_a_failing_stdout_loses_nothing(self):
        """stdout closed, cut by head -1, or /dev/full: no traceback, and the folder gets its
        report."""
        cases = [
            ("closed", "exec >&-;"),
            ("head -1", None),
            ("/dev/full", "exec >/dev/full;"),
        ]
        for name, shell in cases:
            with self.subTest(name):
                directory = self.folder("stdout " + name.replace("/", ""))
                if shell is None:
                    process = self.launch(JOB + ["--outdir", directory])
                    process.stdout.readline()
                    process.stdout.close()  # as head -1 does after its line
                    process.stdout = None
                else:
                    process = self.launch(JOB + ["--outdir", directory], shell=shell,
                                          stdout=subprocess.DEVNULL)
                status, _, err = self.finish(process)
                self.assertNotIn("Traceback", err)
                self.assertNotIn("Exception ignored", err)
                self.assertEqual(status, 0, err)
                self.assertTrue(os.path.isfile(os.path.join(directory, "job.json")))
                self.assertTrue(os.path.isfile(os.path.join(directory, "report.html")))

    def test_a_disk_that_fills_during_the_job(self):
        """The console is still drained when its file cannot take more: the job neither hangs
        nor ends in a traceback, and a signal still ends it with 128 + the signal."""
        mount = self.tmpfs("filling", "size=17m")
        directory = os.path.join(mount, "job")
        # stdout is not read here: it must not fill its pipe while stderr is awaited.
        process = self.launch(["--np", "2", "--seconds", "120", "--display", "virtual",
                               "--outdir", directory], stdout=subprocess.DEVNULL)
        self.wait_for(os.path.join(directory, "console.txt"), "Secs to Initialize.")
        with open(os.path.join(mount, "filler"), "wb") as f:
            try:
                while True:
                    f.write(b"\0" * (1 << 20))
                    f.flush()
            except OSError:
                pass
        told = []
        for raw in iter(process.stderr.readline, b""):
            told.append(raw.decode(errors="replace"))
            if "the console goes on without it" in told[-1]:
                break
        self.assertIn(f"benchjob: cannot write {directory}/console.txt (No space left on "
                      "device); the console goes on without it\n", told)
        os.killpg(process.pid, signal.SIGINT)
        status, _, err = self.finish(process)
        self.assertEqual(status, 128 + signal.SIGINT, "".join(told) + err)
        self.assertNotIn("Traceback", "".join(told) + err)
        self.assertIn(f"benchjob: cannot write {directory}/job.json (No space left on device)",
                      err)

    def test_a_name_that_is_not_utf8(self):
        """job.json names the folder with its byte escaped; benchreport reads it back."""
        directory = os.path.join(os.fsencode(self.scratch), b"job-\xff-\xc3\xa9")
        shutil.rmtree(directory, ignore_errors=True)
        status, out, err = self.finish(self.launch(JOB + ["--outdir", os.fsdecode(directory)]))
        self.assertEqual(status, 0, err)
        with open(os.path.join(directory, b"job.json"), encoding="utf-8") as f:
            record = f.read()
        self.assertIn("job-\\\\xff-\\u00e9", record)
        report = subprocess.run([os.path.join(self.build, "report", "benchreport"), "--json",
                                 directory], capture_output=True, stdin=subprocess.DEVNULL)
        self.assertNotIn(b"job.json", report.stderr)

    def test_a_signal_ends_job_series_and_report_alike(self):
        """SIGINT and SIGTERM end a single job and a series with 128 + the signal; during the
        report they end benchreport and what it started and remove its temporary folder."""
        for sig in (signal.SIGINT, signal.SIGTERM):
            for name, extra in (("job", []), ("series", ["--runs", "2"])):
                with self.subTest(f"{name}, {sig.name}"):
                    directory = self.folder(f"signal-{name}")
                    process = self.launch(LONG_JOB + extra + ["--outdir", directory])
                    console = os.path.join(directory, "run-01" if extra else "",
                                           "console.txt")
                    self.wait_for(console, "Secs to Initialize.")
                    os.killpg(process.pid, sig)
                    status, _, err = self.finish(process)
                    self.assertEqual(status, 128 + sig, err)
                    self.assertNotIn("Traceback", err)

        for sig in (signal.SIGINT, signal.SIGTERM):
            with self.subTest(f"report, {sig.name}"):
                directory = self.folder("signal-report")
                state = self.folder("slow-report-state")
                os.makedirs(state)
                process = self.launch(JOB + ["--outdir", directory],
                                      env=self.env(self.slow_build, SLOW_REPORT_STATE=state))
                line = b""
                while b"report started" not in line:
                    line = process.stdout.readline()
                    self.assertNotEqual(line, b"", "benchjob ended before its report")
                process.send_signal(sig)
                status, _, err = self.finish(process)
                self.assertEqual(status, 128 + sig, err)
                with open(os.path.join(state, "pids")) as f:
                    pids = [int(pid) for pid in f.read().split()]
                with open(os.path.join(state, "tmpdir")) as f:
                    tmpdir = f.read().strip()
                self.assertEqual([pid for pid in pids if running(pid)], [])
                self.assertFalse(os.path.exists(tmpdir), tmpdir)


if __name__ == "__main__":
    unittest.main()
