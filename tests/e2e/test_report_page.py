"""The report pages in a real browser: headless chromium opens the page benchjob wrote for a real
two-rank job, the page of the fixture job (an incomplete rank, a lost rank, a malformed file,
software rendering), a comparison's page, the page of a series of runs and the page of a
generated job of 4,095 ranks. Each must load without a console error, fetch nothing beyond its
own file, show its rows and warnings in the rendered DOM, show the same numbers as --json, and
draw something.

With BENCH_DOCS_SCREENSHOTS=DIR the screenshots of the job, the comparison and the series are
also saved there (the README's pictures in docs/ come from here); the real job then draws 20
frames, not 3."""

import json
import math
import os
import random
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

import generate  # the comparison fixtures' writer of results files (tests/fixtures/compare)
import page_browser
import rig
import test_launcher

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.normpath(os.path.join(HERE, "..", ".."))
FIXTURES = os.path.join(REPO, "tests", "fixtures")

REPORT = os.path.abspath(os.path.join(rig.BUILD_DIR, "report", "benchreport"))
DOCS = os.environ.get("BENCH_DOCS_SCREENSHOTS")
PAGE_LIMIT = 5 * 1024 * 1024

# The rendered rank table: every row's cells by column heading.
TABLE_ROWS = """(() => {
  const table = document.getElementById("ranks");
  const names = Array.from(table.tHead.rows[0].cells, th => th.textContent);
  return Array.from(table.tBodies[0].rows, row =>
    Object.fromEntries(Array.from(row.cells, (td, i) => [names[i], td.textContent])));
})()"""
WARNINGS = """Array.from(document.querySelectorAll("#warnings li"), li => li.textContent)"""
LEGEND = """Array.from(document.querySelectorAll("figure.chart .legend text"), t => t.textContent)"""


def benchreport(*args, cwd=None):
    return subprocess.run([REPORT, *args], capture_output=True, text=True, timeout=300, cwd=cwd)


def write_big_job(folder, ranks=4095, frames=30, seed=11):
    """A shardfall job of that many window ranks, 64 to a host, each rank's speed drawn at
    random; returns the rank made slowest on purpose."""
    rng = random.Random(seed)
    slowest = rng.randrange(1, ranks + 1)
    displays = []
    for rank in range(1, ranks + 1):
        host = f"node{(rank - 1) // 64:03d}"
        speed = 3.0 if rank == slowest else rng.lognormvariate(0, 0.2)
        times = [(0.001 + 2e-7 * generate.triangles(step)) * speed * rng.lognormvariate(0, 0.05)
                 for step in range(1, frames + 1)]
        generate.write_rank(folder, "shardfall", rank, host, times)
        displays.append({"rank": rank, "host": host, "display": ":0", "virtual": False,
                         "gl_vendor": "Mesa", "gl_renderer": "llvmpipe (LLVM 15.0.6, 256 bits)",
                         "gl_version": "4.5 (Compatibility Profile) Mesa 22.3.6",
                         "software": True})
    with open(os.path.join(folder, "job.json"), "w") as f:
        json.dump({"schema_version": 1, "program": "shardfall", "ranks": ranks + 1,
                   "hosts": sorted({d["host"] for d in displays}), "exit_status": 0,
                   "displays": displays, "end_mode": "exact-frames", "end_value": frames}, f)
    return slowest


class PageTestCase(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not os.path.exists(REPORT):
            raise unittest.SkipTest(f"{REPORT} is not built")
        cls.browser = page_browser.Browser()

    @classmethod
    def tearDownClass(cls):
        cls.browser.close()

    def open_clean(self, page):
        """Opens the page and checks that it loaded cleanly and fetched nothing; returns the
        load time in seconds."""
        seconds = self.browser.open(page)
        self.assertEqual(self.browser.problems(), [])
        outside = [url for url in self.browser.requests()
                   if url != self.browser.url and not url.startswith("data:")]
        self.assertEqual(outside, [], "the page fetched more than its own file")
        return seconds

    def check_drawn(self, page, name=None):
        """The page, scrolled to its top, has something drawn; saved as docs' name."""
        self.browser.evaluate("window.scrollTo(0, 0)")
        shot = self.browser.screenshot(page + ".png", full_page=True)
        self.assertGreater(page_browser.png_distinct_rows(shot), 100, "the page looks blank")
        if DOCS and name:
            shutil.copyfile(page + ".png", os.path.join(DOCS, name))

    def check_numbers(self, rows, document):
        """The page's cells show the values of --json, as the programs print numbers."""
        ranks = document["ranks"]
        self.assertEqual([int(row["rank"]) for row in rows], [r["rank"] for r in ranks])
        unit = document["job"]["rate_unit"]
        for row, entry in zip(rows, ranks):
            self.assertEqual(row["host"], entry["host"])
            self.assertEqual(row["end"], entry["end"])
            self.assertEqual(int(row["frames"]), entry["frames"])
            spread = entry["frame_time_s"] or {}
            for heading, value in (("total s", entry["total_s"]),
                                   ("first s", entry["first_frame_s"]),
                                   ("median s", spread.get("median")),
                                   ("p95 s", spread.get("p95")),
                                   (unit, entry["average_rate_per_s"])):
                if value is None:
                    self.assertEqual(row[heading], "-", heading)
                else:
                    self.assertTrue(math.isclose(float(row[heading]), value, rel_tol=6e-6),
                                    f"{heading}: page {row[heading]}, --json {value}")

    def hover_shows_values(self):
        """A real pointer over the first chart brings up the values under it."""
        box = self.browser.evaluate("""(() => {
          const svg = document.querySelector("figure.chart svg");
          svg.scrollIntoView();
          const r = svg.getBoundingClientRect();
          return [r.left + r.width * 0.45, r.top + r.height * 0.5];
        })()""")
        self.browser.send("Input.dispatchMouseEvent",
                          {"type": "mouseMoved", "x": box[0], "y": box[1]})
        return self.browser.evaluate('document.querySelector("figure.chart .tip").textContent')


class JobPages(PageTestCase):
    def setUp(self):
        self.workdir = tempfile.mkdtemp(prefix="page-")
        self.addCleanup(shutil.rmtree, self.workdir, ignore_errors=True)

    def test_fixture_job_with_an_incomplete_rank_and_warnings(self):
        job = os.path.join(FIXTURES, "results", "shardfall-job")
        page = os.path.join(self.workdir, "fixture.html")
        result = benchreport("--html", page, job)
        self.assertEqual(result.returncode, 1, result.stderr)  # rank 5's file is malformed
        self.open_clean(page)
        rows = self.browser.evaluate(TABLE_ROWS)
        self.check_numbers(rows, json.loads(benchreport("--json", job).stdout))
        self.assertEqual([row["end"] for row in rows],
                         ["quit", "quit", "limit", "incomplete", "quit"])
        warnings = self.browser.evaluate(WARNINGS)
        for expected in ("not reported: ", "expected \"It was: <number> Angles/sec.\"",
                         "ranks 1, 2, 4-7 on node-a, node-b render in software",
                         "no results for rank 7", "rank 4 incomplete",
                         "rank 4 @ node-b: partial frame block at line 31 ignored"):
            self.assertTrue(any(expected in w for w in warnings), (expected, warnings))
        self.assertEqual(warnings[0].split(":")[0], "not reported", "worst first")
        # Clicking a heading sorts the rows by it.
        self.browser.evaluate("""document.querySelector("#ranks th:nth-child(4)").click()""")
        frames = [int(row["frames"]) for row in self.browser.evaluate(TABLE_ROWS)]
        self.assertEqual(frames, sorted(frames))
        tip = self.hover_shows_values()
        self.assertRegex(tip, r"rank \d @ node-[ab]: \d")
        self.check_drawn(page)

    def test_job_of_4095_ranks_shows_the_spread_and_names_the_extremes(self):
        job = os.path.join(self.workdir, "big")
        os.mkdir(job)
        slowest = write_big_job(job)
        page = os.path.join(self.workdir, "big.html")
        started = time.monotonic()
        result = benchreport("--html", page, job)
        written = time.monotonic() - started
        self.assertEqual(result.returncode, 0, result.stderr)
        size = os.path.getsize(page)
        self.assertLess(size, PAGE_LIMIT)
        seconds = self.open_clean(page)
        print(f"4095-rank page: {size} bytes, written in {written:.2f} s, loaded in "
              f"{seconds:.2f} s", file=sys.stderr)
        document = json.loads(benchreport("--json", job).stdout)
        self.assertEqual(document["job"]["slowest"]["rank"], slowest)
        self.check_numbers(self.browser.evaluate(TABLE_ROWS), document)
        legend = self.browser.evaluate(LEGEND)
        fastest = max(document["ranks"], key=lambda r: r["average_rate_per_s"])
        self.assertIn(f"slowest: rank {slowest} @ {document['job']['slowest']['host']}", legend)
        self.assertIn(f"fastest: rank {fastest['rank']} @ {fastest['host']}", legend)
        self.assertIn("median of 4095 ranks", legend)
        self.assertLess(len(legend), 20, "one legend entry per rank")
        self.assertIn("ranks 1-4095 on 64 hosts render in software", self.browser.evaluate(WARNINGS)[0])
        self.check_drawn(page, "report-page-4095.png")


class ComparisonPage(PageTestCase):
    def test_comparison_page_shows_both_sets_of_runs(self):
        workdir = tempfile.mkdtemp(prefix="page-")
        self.addCleanup(shutil.rmtree, workdir, ignore_errors=True)
        # Named from the source tree, as the page shows them.
        base, new = (os.path.join("tests", "fixtures", "compare", name)
                     for name in ("shardfall-runs-base", "shardfall-runs-faster"))
        page = os.path.join(workdir, "compare.html")
        result = benchreport("compare", "--html", page, base, new, cwd=REPO)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.open_clean(page)
        document = json.loads(benchreport("compare", "--json", base, new, cwd=REPO).stdout)
        rows = self.browser.evaluate(TABLE_ROWS)
        entries = document["ranks"] + [document["job"]]
        self.assertEqual([row["rank"] for row in rows[:len(entries)]],
                         [str(r["rank"]) for r in document["ranks"]] + ["job"])
        for row, entry in zip(rows, entries):
            self.assertTrue(math.isclose(float(row["new triangles/s"]), entry["new"],
                                         rel_tol=6e-6))
            self.assertTrue(row["change"].startswith(f"{entry['change_percent']:+.2f}%"))
            low, high = entry["ci_percent"]
            self.assertEqual(row["95% CI"], f"[{low:+.2f}%, {high:+.2f}%]")
            self.assertEqual(row["verdict"], "faster" if entry["significant"] else "~")
        self.assertEqual(self.browser.evaluate(WARNINGS), document["warnings"])
        legend = self.browser.evaluate(LEGEND)
        self.assertEqual(legend, ["base", "new"] +
                         [f"rank {r['rank']}" for r in document["ranks"]] + ["job", "no change"])
        self.check_drawn(page, "compare-page.png")


class SeriesPage(PageTestCase):
    def test_series_page_of_five_runs(self):
        workdir = tempfile.mkdtemp(prefix="page-")
        self.addCleanup(shutil.rmtree, workdir, ignore_errors=True)
        series = os.path.join("tests", "fixtures", "compare", "shardfall-runs-base")
        page = os.path.join(workdir, "series.html")
        result = benchreport("--html", page, series, cwd=REPO)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.open_clean(page)
        document = json.loads(benchreport("--json", series, cwd=REPO).stdout)
        rows = self.browser.evaluate(TABLE_ROWS.replace('"ranks"', '"runs"'))
        unit = "aggregate " + document["rate_unit"]
        self.assertEqual([row["run"] for row in rows], [f"run-0{i}" for i in range(1, 6)])
        for row, entry in zip(rows, document["runs"]):
            # The rate of the run's own report, as the page prints it.
            own = json.loads(benchreport("--json", os.path.join(series, entry["run"]),
                                         cwd=REPO).stdout)["job"]["aggregate_rate_per_s"]
            self.assertTrue(math.isclose(entry["aggregate_rate_per_s"], own, rel_tol=1e-12))
            self.assertTrue(math.isclose(float(row[unit]), own, rel_tol=6e-6), (row, own))
            self.assertEqual((int(row["exit status"]), int(row["ranks"])), (0, entry["ranks"]))
        footer = self.browser.evaluate(
            """Array.from(document.querySelector("#runs tfoot").rows[0].cells, c => c.textContent)""")
        self.assertTrue(math.isclose(float(footer[2]), document["median_rate_per_s"], rel_tol=6e-6))
        self.assertEqual(footer[3], f"cv {document['cv_percent']:.1f} %")
        self.assertEqual(self.browser.evaluate(WARNINGS), document["warnings"])
        self.assertEqual(self.browser.evaluate(LEGEND), ["aggregate", "median", "rank 1", "rank 2"])
        # Sorting by the rate keeps the summary row below the runs.
        self.browser.evaluate("""document.querySelector("#runs th:nth-child(3)").click()""")
        rates = [float(row[unit]) for row in
                 self.browser.evaluate(TABLE_ROWS.replace('"ranks"', '"runs"'))]
        self.assertEqual(rates, sorted(rates))
        self.assertRegex(self.hover_shows_values(), r"aggregate: \d")
        self.check_drawn(page, "series-page.png")


class RealJobPage(test_launcher.LauncherTestCase, PageTestCase):
    def test_page_of_a_real_two_rank_job(self):
        directory = os.path.join(self.workdir, "job")
        # The README's picture shows a fuller job.
        frames = "20" if DOCS else "3"
        launch = self.launch("--np", "3", "--exact-frames", frames, "--display", "virtual",
                             "--screenshots", "--outdir", directory, "shardfall")
        status = launch.wait(240)
        self.assertEqual(status, 0, launch.stderr()[-3000:])
        page = os.path.join(directory, "report.html")
        self.assertIn(f"Page: {page}\n", launch.stdout())
        self.open_clean(page)
        document = json.loads(benchreport("--json", directory).stdout)
        self.check_numbers(self.browser.evaluate(TABLE_ROWS), document)
        warnings = self.browser.evaluate(WARNINGS)
        self.assertTrue(any("render in software" in w for w in warnings), warnings)
        # The ranks' records summed up as the text report does, one line for the two ranks.
        provenance = self.browser.evaluate(
            """Array.from(document.querySelectorAll("#provenance li"), li => li.textContent)""")
        self.assertEqual(provenance, document["job"]["provenance"])
        self.assertEqual(len(provenance), 1, provenance)
        shots = self.browser.evaluate("""Array.from(document.querySelectorAll("#screenshots img"),
                                       img => [img.alt, img.naturalWidth])""")
        self.assertEqual(shots, [["window of rank 1", 1440], ["window of rank 2", 1440]])
        # Both ranks drew the same picture after their last exact frame: one image, both ranks.
        pictures = self.browser.evaluate("""Array.from(
            document.querySelectorAll("#pictures figure"),
            figure => [figure.querySelector("img").naturalWidth,
                       figure.querySelector("figcaption").textContent])""")
        self.assertEqual(len(pictures), 1, pictures)
        self.assertEqual(pictures[0][0], 1440)
        self.assertRegex(pictures[0][1], r"1440x1440: ranks 1, 2$")
        facts = self.browser.evaluate("""document.querySelector("dl.facts:nth-of-type(2)")
                                         .textContent""")
        self.assertIn("exact-frames", facts)
        self.assertIn({"openmpi": "Open MPI", "mpich": "MPICH"}[rig.MPI], facts)
        self.check_drawn(page, "report-page.png")


if __name__ == "__main__":
    unittest.main()
