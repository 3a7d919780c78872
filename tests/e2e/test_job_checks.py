"""What benchjob records and checks about a job besides its rates, with real jobs: the picture
each window drew at the end of an --exact-frames run (its PNG and the SHA-256 of its pixels in
job.json, the job report's groups of ranks by picture, the comparison's check of the two sides'
pictures and benchjob --ab --fail-on picture), the machine's state before and after the run, and
--require-accelerated's refusal of a job that renders in software.

Jobs are small: shardfall with two window ranks and 12 exact frames (the first frames draw
triangles too thin to show) on private Xvfb displays. The pictures are those of llvmpipe, of
softpipe, and of llvmpipe with glDrawElements preloaded away (tests/preload/no_draw.c)."""

import hashlib
import json
import os
import re
import shutil
import subprocess
import tempfile
import unittest

import rig
from test_run_series import run_launcher

REPORT = os.path.abspath(os.path.join(rig.BUILD_DIR, "report", "benchreport"))
FRAMES = 12
JOB = ["--np", "3", "--exact-frames", str(FRAMES), "--display", "virtual"]
WINDOW_RANKS = (1, 2)
STATE_FIELDS = {"load_1min", "cpus", "cpu_governor", "cpu_mhz", "cpu_max_mhz", "temperature_c",
                "gpu"}




def read_json(path):
    with open(path) as f:
        return json.load(f)


def pixels(path):
    """The PNG's pixels as RGB bytes, rows top to bottom, decoded by ImageMagick."""
    result = subprocess.run(["convert", path, "-depth", "8", "rgb:-"], capture_output=True,
                            timeout=120)
    if result.returncode != 0:
        raise AssertionError(f"convert failed on {path}: {result.stderr.decode()}")
    return result.stdout


class JobChecks(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        for needed in ("Xvfb", "xdotool", rig.MPIEXEC, "convert"):
            if shutil.which(needed) is None:
                raise AssertionError(f"{needed} is required (run scripts/install-deps.sh)")
        if not os.path.exists(REPORT):
            raise AssertionError(f"{REPORT} is not built (BENCH_BUILD_DIR={rig.BUILD_DIR})")
        no_draw = rig.program_path("no_draw")
        cls.workdir = tempfile.mkdtemp(prefix="e2e-checks-")
        # One series of one run a side: llvmpipe against llvmpipe without its draw, gated on
        # the pictures.
        cls.series = os.path.join(cls.workdir, "no-draw")
        cls.series_run = run_launcher(
            [*JOB, "--ab", "--runs", "1", "--new-env", f"LD_PRELOAD={no_draw}",
             "--fail-on", "picture", "--outdir", cls.series, "shardfall"], cls.workdir)

    @classmethod
    def tearDownClass(cls):
        rig.remove_workdir(cls.workdir)

    def job(self, name, env_changes=None):
        """A single job into the work folder; its folder."""
        directory = os.path.join(self.workdir, name)
        status, out, err = run_launcher([*JOB, "--outdir", directory, "shardfall"],
                                        self.workdir, env_changes=env_changes)
        self.assertEqual(status, 0, out[-2000:] + err[-3000:])
        return directory

    def images(self, directory):
        """{rank: image record} of a job, each checked against its PNG: the PNG is in the job
        folder, of the recorded size, and the digest is that of its RGB pixels."""
        job = read_json(os.path.join(directory, "job.json"))
        found = {}
        for entry in job["displays"]:
            image = entry["image"]
            self.assertEqual(set(image), {"sha256", "width", "height", "file"})
            self.assertEqual(image["file"], f"image-rank-{entry['rank']}.png")
            self.assertEqual((image["width"], image["height"]), (1440, 1440))
            drawn = pixels(os.path.join(directory, image["file"]))
            self.assertEqual(len(drawn), 1440 * 1440 * 3)
            self.assertEqual(image["sha256"], hashlib.sha256(drawn).hexdigest())
            found[entry["rank"]] = image
        self.assertEqual(sorted(found), list(WINDOW_RANKS))
        return found

    def compared(self, base, new):
        """benchreport compare --json of two folders."""
        result = subprocess.run([REPORT, "compare", "--json", base, new], capture_output=True,
                                text=True, timeout=120)
        self.assertEqual(result.returncode, 0, result.stderr)
        return json.loads(result.stdout)

    def test_no_draw_side_fails_the_picture_gate(self):
        status, out, err = self.series_run
        self.assertEqual(status, 3, out[-3000:] + err[-3000:])
        base = self.images(os.path.join(self.series, "base", "run-01"))
        new_dir = os.path.join(self.series, "new", "run-01")
        new = self.images(new_dir)
        # llvmpipe draws the same frame in every window; without the draw it is another one.
        self.assertEqual(len({image["sha256"] for image in base.values()}), 1, base)
        self.assertEqual(len({image["sha256"] for image in new.values()}), 1, new)
        self.assertNotEqual(base[1]["sha256"], new[1]["sha256"])
        self.assertIn("the two sides drew different pictures", out)
        self.assertRegex(err, r"(?m)^[^\n]*--fail-on picture: the two sides drew different "
                              r"pictures")
        comparison = read_json(os.path.join(self.series, "comparison.json"))
        self.assertIs(comparison["pictures_match"], False)
        # The job alone: one picture, drawn by both its ranks.
        result = subprocess.run([REPORT, "--json", new_dir], capture_output=True, text=True,
                                timeout=120)
        self.assertEqual(result.returncode, 0, result.stderr)
        groups = json.loads(result.stdout)["job"]["images"]
        self.assertEqual([(group["sha256"], group["ranks"]) for group in groups],
                         [(new[1]["sha256"], list(WINDOW_RANKS))])

    def test_same_driver_draws_the_same_picture(self):
        base = self.images(os.path.join(self.series, "base", "run-01"))
        again_dir = self.job("llvmpipe-again")
        again = self.images(again_dir)
        self.assertEqual({rank: image["sha256"] for rank, image in again.items()},
                         {rank: image["sha256"] for rank, image in base.items()})
        comparison = self.compared(os.path.join(self.series, "base", "run-01"), again_dir)
        self.assertIs(comparison["pictures_match"], True)
        self.assertEqual([pair["identical"] for pair in comparison["pictures"]], [True])

    def test_softpipe_draws_nearly_the_same_picture(self):
        base = self.images(os.path.join(self.series, "base", "run-01"))
        soft_dir = self.job("softpipe", {"GALLIUM_DRIVER": "softpipe"})
        soft = self.images(soft_dir)
        renderers = {entry["gl_renderer"] for entry in
                     read_json(os.path.join(soft_dir, "job.json"))["displays"]}
        self.assertEqual(len(renderers), 1)
        self.assertRegex(renderers.pop(), "softpipe")
        base_pixels = pixels(os.path.join(self.series, "base", "run-01", base[1]["file"]))
        soft_pixels = pixels(os.path.join(soft_dir, soft[1]["file"]))
        differing = sum(1 for i in range(0, len(base_pixels), 3)
                        if base_pixels[i:i + 3] != soft_pixels[i:i + 3])
        # A few pixels rasterised differently, not another picture: within the comparison's
        # tolerance.
        self.assertLess(differing, 1440 * 1440 // 1000, differing)
        comparison = self.compared(os.path.join(self.series, "base", "run-01"), soft_dir)
        self.assertIs(comparison["pictures_match"], True, comparison["pictures"])

    def test_machine_state_before_and_after(self):
        job = read_json(os.path.join(self.series, "base", "run-01", "job.json"))
        for entry in job["displays"]:
            state = entry["machine_state"]
            self.assertEqual(set(state), {"before", "after"})
            for when in ("before", "after"):
                self.assertEqual(set(state[when]), STATE_FIELDS)
                self.assertIsInstance(state[when]["load_1min"], float)
                self.assertEqual(state[when]["cpus"], os.cpu_count())

    def test_gate_options_are_refused_without_a_comparison(self):
        cases = [
            # (arguments, words of the one line)
            (["--fail-on", "picture"], "--fail-on needs --ab"),
            (["--ab", "--runs", "2", "--threshold", "5"], "--threshold needs --fail-on"),
            (["--ab", "--runs", "2", "--fail-on", "slow"],
             "argument --fail-on: invalid choice: 'slow'"),
            (["--ab", "--runs", "2", "--fail-on", "slower", "--threshold", "-1"],
             "--threshold is a change in percent, 0 or more"),
        ]
        for args, words in cases:
            with self.subTest(args=args):
                cwd = tempfile.mkdtemp(dir=self.workdir)
                status, out, err = run_launcher([*JOB, *args, "shardfall"], cwd)
                self.assertEqual(status, 2, out + err)
                self.assertEqual(out, "")
                self.assertRegex(err, rf"(?m)^benchjob: error: {re.escape(words)}")
                self.assertEqual(os.listdir(cwd), [], "nothing is started or created")

    def test_require_accelerated_refuses_software_rendering(self):
        cwd = os.path.join(self.workdir, "refused")
        os.mkdir(cwd)
        status, out, err = run_launcher([*JOB, "--require-accelerated", "shardfall"], cwd)
        self.assertEqual(status, 2, out + err)
        self.assertEqual(out, "")
        self.assertRegex(err, r"^benchjob: --require-accelerated: rank [12] on \S+ renders in "
                              r"software \(llvmpipe[^\n]*\); job stopped before any measured "
                              r"frame, no report\n$")
        self.assertEqual(os.listdir(cwd), [], "no job folder is left")


if __name__ == "__main__":
    unittest.main()
