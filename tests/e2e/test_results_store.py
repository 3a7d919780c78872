"""The results store end to end: benchreport store, history and --db DB job ID on SQLite files
and on a PostgreSQL server this test starts (initdb and pg_ctl into a temporary folder, a Unix
socket there, stopped by its pid). Jobs are written here from the programs' own texts
(benchtools/program_facts.py): lanternis, two ranks, ten frames, times drawn from seeded
generators, each job with its own job_id."""

import datetime
import glob
import json
import os
import random
import shutil
import signal
import sqlite3
import subprocess
import tempfile
import unittest

import page_browser
import rig

from benchtools import program_facts as facts

HERE = os.path.dirname(os.path.abspath(__file__))

REPORT = os.path.abspath(os.path.join(rig.BUILD_DIR, "report", "benchreport"))
FIXTURES = os.path.abspath(os.path.join(HERE, "..", "fixtures", "compare"))
# Debian's postgresql puts the server's programs (initdb, pg_ctl) here, one folder a version.
PG_BINS = sorted(glob.glob("/usr/lib/postgresql/*/bin/pg_ctl"),
                 key=lambda path: int(path.split("/")[4]))
PG_BIN = os.path.dirname(PG_BINS[-1]) if PG_BINS else None
POINTS = 4096


def write_job(folder, job_id, scale, rng, start, labels_time=0):
    """A lanternis job of two ranks whose frame times are 10 ms x scale with 3 % spread."""
    os.makedirs(folder)
    displays = []
    for rank, host in ((1, "render01"), (2, "render01")):
        lines = facts.results_file_start("lanternis") + [
            facts.initialization_line(rank, host, 2.5), "", ""]
        total = 0.0
        for _ in range(10):
            t = float(facts.printed(0.01 * scale * rng.lognormvariate(0, 0.03)))
            total += t
            lines += facts.frame_block("lanternis", rank, host,
                                       {"triangles": POINTS, "time": t, "angles": 1 / t,
                                        "rate": POINTS / t})
            lines.append("")
        lines += facts.summary_lines("lanternis", rank, total, 10 / total, 10 * POINTS / total)
        name = facts.results_file_name("lanternis", rank, host,
                                       datetime.datetime(2026, 12, 11, 10, 0))
        with open(os.path.join(folder, name), "w") as f:
            f.write("\n".join(lines) + "\n")
        displays.append({"rank": rank, "host": host, "gl_vendor": "Mesa",
                         "gl_renderer": "llvmpipe (LLVM 15.0.6, 256 bits)",
                         "gl_version": "4.5 Mesa 22.3.6"})
    stamp = (start + datetime.timedelta(minutes=labels_time)).strftime("%Y-%m-%dT%H:%M:%SZ")
    with open(os.path.join(folder, "job.json"), "w") as f:
        json.dump({"schema_version": 1, "job_id": job_id, "program": "lanternis", "ranks": 3,
                   "hosts": ["render01"], "start": stamp, "end": stamp, "exit_status": 0,
                   "end_mode": "frames", "end_value": 10, "displays": displays}, f)


def run(args, cwd=None, user=None, timeout=300, report=REPORT):
    command = ([report] if user is None else ["runuser", "-u", user, "--", report]) + args
    return subprocess.run(command, cwd=cwd, capture_output=True, text=True, timeout=timeout)


class StoreChecks:
    """What every store must do; db() names the store."""

    def jobs(self, count, prefix, scale=1.0, seed=0, minutes=0):
        rng = random.Random(seed)
        start = datetime.datetime(2026, 12, 1, 8, 0)
        out = []
        for i in range(count):
            folder = os.path.join(self.work, f"{prefix}-{i:03d}")
            write_job(folder, f"{prefix}-{i:03d}", scale, rng, start, minutes + i)
            out.append(folder)
        return out

    def test_round_trip_gives_the_folders_report(self):
        stored = run(["store", "--db", self.db(), "lanternis-base"], cwd=FIXTURES)
        self.assertEqual(stored.returncode, 0, stored.stderr)
        job_id = stored.stdout.split()[1]
        for options in ([], ["--json"], ["--csv"]):
            with self.subTest(options=options):
                folder = run(options + ["lanternis-base"], cwd=FIXTURES)
                again = run(["--db", self.db(), "job", job_id] + options, cwd=self.work)
                self.assertEqual(again.returncode, folder.returncode, again.stderr)
                self.assertEqual(again.stdout, folder.stdout)
        twice = run(["store", "--db", self.db(), "lanternis-base"], cwd=FIXTURES)
        self.assertEqual(twice.returncode, 0, twice.stderr)
        self.assertTrue(twice.stdout.startswith("already stored " + job_id), twice.stdout)

    def test_history_finds_the_slowdown_and_fails_the_gate(self):
        fast = self.jobs(8, "fast", 1.0, seed=1)
        slow = self.jobs(8, "slow", 1.1, seed=2, minutes=100)
        for label, folders in (("1", fast), ("2", slow)):
            stored = run(["store", "--db", self.db(), "--label", "build=" + label] + folders)
            self.assertEqual(stored.returncode, 0, stored.stderr)
        history = run(["history", "--db", self.db(), "--program", "lanternis", "--where",
                       "work=frames 10 x 4096 vertices", "--by", "build", "--json"])
        self.assertEqual(history.returncode, 0, history.stderr)
        series = json.loads(history.stdout)["series"]
        self.assertEqual(len(series), 1, history.stdout)
        points = series[0]["change_points"]
        self.assertEqual(len(points), 1, history.stdout)
        self.assertEqual(points[0]["direction"], "slower")
        self.assertEqual((points[0]["before"]["build"], points[0]["after"]["build"]), ("1", "2"))
        self.assertLess(points[0]["ci_percent"][1], 0)
        page = os.path.join(self.work, "history.html")
        gate = run(["history", "--db", self.db(), "--by", "build", "--where",
                    "work=frames 10 x 4096 vertices", "--fail-on", "regression", "--html", page])
        self.assertEqual(gate.returncode, 3, gate.stderr)
        self.assertIn("slower", gate.stdout)
        with open(page) as f:
            text = f.read()
        self.assertIn("<svg", text)
        self.assertNotIn("src=\"http", text)
        compared = run(["compare", "--db", self.db(), "--base", "build=1", "--new", "build=2",
                        "--where", "work=frames 10 x 4096 vertices", "--json"])
        self.assertEqual(compared.returncode, 0, compared.stderr)
        self.assertLess(json.loads(compared.stdout)["job"]["change_percent"], 0)

    def test_four_writers_store_each_job_once_and_whole(self):
        folders = self.jobs(100, "many")
        # Each writer stores its 25 and five of the next writer's, at the same time.
        writers = [subprocess.Popen([REPORT, "store", "--db", self.db()] +
                                    folders[25 * k:25 * k + 25] +
                                    folders[(25 * k + 25) % 100:(25 * k + 25) % 100 + 5],
                                    stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
                   for k in range(4)]
        outputs = [w.communicate(timeout=600) for w in writers]
        for writer, (out, err) in zip(writers, outputs):
            self.assertEqual(writer.returncode, 0, err)
        stored = sum(line.startswith("stored ") for out, _ in outputs for line in out.splitlines())
        self.assertEqual(stored, 100)
        counts = self.count("SELECT count(*), count(DISTINCT job_id) FROM jobs"
                            " WHERE job_id LIKE 'many-%'")
        self.assertEqual(counts, ["100", "100"])
        # Every job whole: its two ranks, their 20 frames and its three files.
        for table, each in (("ranks", 2), ("frames", 20), ("files", 3)):
            self.assertEqual(self.count(f"SELECT count(*) FROM {table} WHERE job_id LIKE 'many-%'"),
                             [str(100 * each)], table)

    def test_a_folder_that_is_not_a_job_is_named(self):
        empty = os.path.join(self.work, "not-a-job")
        os.makedirs(empty)
        refused = run(["store", "--db", self.db(), empty])
        self.assertEqual(refused.returncode, 1)
        self.assertIn(empty + ": not a job folder", refused.stderr)


class SqliteStore(StoreChecks, unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="store-sqlite-")
        self.addCleanup(shutil.rmtree, self.work, True)

    def db(self):
        return os.path.join(self.work, "results.db")

    def count(self, query):
        with sqlite3.connect(self.db()) as connection:
            return [str(v) for v in connection.execute(query).fetchone()]

    def test_a_corrupt_file_is_left_untouched(self):
        path = os.path.join(self.work, "corrupt.db")
        with open(path, "wb") as f:
            f.write(b"not a database " * 100)
        with open(path, "rb") as f:
            before = f.read()
        for args in (["store", "--db", path, os.path.join(FIXTURES, "lanternis-base")],
                     ["history", "--db", path]):
            outcome = run(args)
            self.assertEqual(outcome.returncode, 1)
            self.assertIn(path + ": file is not a database", outcome.stderr)
        with open(path, "rb") as f:
            self.assertEqual(f.read(), before)

    def test_a_newer_schema_is_refused(self):
        self.assertEqual(run(["store", "--db", self.db(), "lanternis-base"], cwd=FIXTURES)
                         .returncode, 0)
        with sqlite3.connect(self.db()) as connection:
            connection.execute("INSERT INTO schema_version (version) VALUES (99)")
        for args in (["history", "--db", self.db()],
                     ["store", "--db", self.db(), os.path.join(FIXTURES, "lanternis-faster")]):
            outcome = run(args)
            self.assertEqual(outcome.returncode, 1)
            self.assertIn("schema is version 99, newer than this benchreport knows", outcome.stderr)

    def test_the_history_page_in_a_browser(self):
        for label, scale, seed, minutes in (("1", 1.0, 3, 0), ("2", 0.9, 4, 100)):
            folders = self.jobs(8, "page" + label, scale, seed=seed, minutes=minutes)
            self.assertEqual(run(["store", "--db", self.db(), "--label", "build=" + label] +
                                 folders).returncode, 0)
        page = os.path.join(self.work, "history.html")
        self.assertEqual(run(["history", "--db", self.db(), "--by", "build", "--html", page])
                         .returncode, 0)
        browser = page_browser.Browser()
        self.addCleanup(browser.close)
        browser.open(page)
        self.assertEqual(browser.problems(), [])
        outside = [url for url in browser.requests()
                   if url != browser.url and not url.startswith("data:")]
        self.assertEqual(outside, [])
        legend = browser.evaluate("[...document.querySelectorAll('.legend text')]"
                                  ".map(t => t.textContent)")
        self.assertIn("runs", legend)
        self.assertIn("each label's median", legend)
        self.assertTrue(any(name.startswith("change +") for name in legend), legend)
        links = browser.evaluate("[...document.querySelectorAll('table a')]"
                                 ".map(a => a.getAttribute('href'))")
        self.assertEqual(len(links), 16)
        self.assertTrue(all(link.startswith("job-page") for link in links), links)

    @unittest.skipUnless(os.geteuid() == 0, "needs root to act as another user")
    def test_a_read_only_store_is_read_and_not_written(self):
        self.assertEqual(run(["store", "--db", self.db(), "lanternis-base"], cwd=FIXTURES)
                         .returncode, 0)
        os.chmod(self.work, 0o755)
        os.chmod(self.db(), 0o444)
        # The checkout may sit in a folder that only its owner can enter: the other user runs a
        # copy of benchreport, on a copy of the job, from the work folder.
        report = shutil.copy2(REPORT, self.work)
        job = shutil.copytree(os.path.join(FIXTURES, "lanternis-faster"),
                              os.path.join(self.work, "lanternis-faster"))
        read = run(["history", "--db", self.db()], user="nobody", report=report)
        self.assertEqual(read.returncode, 0, read.stderr)
        write = run(["store", "--db", self.db(), job], user="nobody", report=report)
        self.assertEqual(write.returncode, 1)
        self.assertIn("readonly database", write.stderr)
        self.assertEqual(self.count("SELECT count(*) FROM jobs"), ["1"])


def gone(pid):
    """True once the process has ended (a zombie that its new parent has not reaped yet counts)."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0] == "Z"
    except FileNotFoundError:
        return True


class PostgresqlStore(StoreChecks, unittest.TestCase):
    """A server of the test's own: its data, log and Unix socket in one temporary folder, no TCP
    port (nothing another process can take first), stopped by the pid it writes. A machine
    without Debian's postgresql skips these tests; the project's test command
    ($BENCH_POSTGRESQL_REQUIRED) fails instead."""

    @classmethod
    def setUpClass(cls):
        if PG_BIN is None:
            reason = "no PostgreSQL server programs in /usr/lib/postgresql/*/bin"
            if os.environ.get("BENCH_POSTGRESQL_REQUIRED"):
                raise RuntimeError(f"the PostgreSQL tests cannot run: {reason}")
            raise unittest.SkipTest(reason)
        cls.server = tempfile.mkdtemp(prefix="store-pg-")
        cls.addClassCleanup(shutil.rmtree, cls.server, True)
        os.chmod(cls.server, 0o755)
        data = os.path.join(cls.server, "data")
        as_postgres = ["runuser", "-u", "postgres", "--"] if os.geteuid() == 0 else []
        if as_postgres:
            shutil.chown(cls.server, "postgres")
        subprocess.run(as_postgres + [os.path.join(PG_BIN, "initdb"), "-D", data, "-A", "trust",
                                      "-U", "postgres"],
                       check=True, capture_output=True, timeout=120)
        # Registered before the start: a server that came up but missed pg_ctl's wait is stopped.
        cls.addClassCleanup(cls.stop, os.path.join(data, "postmaster.pid"))
        # -w: pg_ctl returns once the server accepts connections, or fails after its own 60 s.
        subprocess.run(as_postgres + [os.path.join(PG_BIN, "pg_ctl"), "-D", data, "-w", "-t", "60",
                                      "-l", os.path.join(cls.server, "log"), "-o",
                                      f"-c listen_addresses='' -k {cls.server}", "start"],
                       check=True, capture_output=True, timeout=120)

    @staticmethod
    def stop(pid_file):
        try:
            with open(pid_file) as f:
                pid = int(f.readline())
        except FileNotFoundError:
            return
        os.kill(pid, signal.SIGINT)  # fast shutdown: clients cut, data written out
        rig.wait_until(lambda: gone(pid), 60, "the PostgreSQL server's end")

    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="store-pg-work-")
        self.addCleanup(shutil.rmtree, self.work, True)
        self.database = "t" + os.path.basename(self.work).replace("-", "_").lower()
        self.psql("postgres", f"CREATE DATABASE {self.database}")

    def psql(self, database, query):
        out = subprocess.run(["psql", "-h", self.server, "-U", "postgres", "-d", database, "-At",
                              "-F", " ", "-c", query],
                             check=True, capture_output=True, text=True, timeout=60)
        return out.stdout.split()

    def db(self):
        return f"postgresql://postgres@/{self.database}?host={self.server}"

    def count(self, query):
        return self.psql(self.database, query)

    def test_a_server_that_is_down_is_told_in_one_line(self):
        # A socket folder where no server listens; the passwords stay out of the message.
        down = f"postgresql://postgres:secret@/none?host={self.work}&password=secret"
        outcome = run(["store", "--db", down, "lanternis-base"], cwd=FIXTURES)
        self.assertEqual(outcome.returncode, 1)
        self.assertEqual(len(outcome.stderr.splitlines()), 1, outcome.stderr)
        shown = f"postgresql://postgres:***@/none?host={self.work}&password=***"
        self.assertIn(f"{shown}: cannot open the store: connection to server on socket",
                      outcome.stderr)
        self.assertNotIn("secret", outcome.stderr)


if __name__ == "__main__":
    unittest.main()
