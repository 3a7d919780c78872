"""benchjob's live view in a real terminal: tmux runs a two-rank job, and the captured pane shows
one status line per window rank reaching its end, not the ranks' console, which goes to
DIR/console.txt. With stdout not a terminal the console streams as before and nothing of the
view appears. The launcher brings its own X servers (--display virtual)."""

import io
import json
import os
import re
import shlex
import shutil
import subprocess
import sys
import unittest

import report_texts as texts
import rig
import test_launcher

from benchtools import live_view, rank_progress

BLOCK = ["window: 2 @ vm", "It drew 3 Triangles.", "It spent: 0.5 Secs. ", "It was: 2 Angles/sec.",
         "It was: 6 Triangles/sec.", ""]
SUMMARY = ["Total running time:  1 Secs. @ window: 2", "Average Angles/Sec: 2 Angles/Sec.",
           "Average Triangles/Sec: 6 Triangles/Sec.", ""]

SESSION_WIDTH, SESSION_HEIGHT = 160, 50


def tmux(*args):
    return subprocess.run(["tmux", *args], capture_output=True, text=True, timeout=30)


class LiveView(test_launcher.LauncherTestCase):
    def setUp(self):
        super().setUp()
        if shutil.which("tmux") is None:
            self.fail("tmux is required (run scripts/install-deps.sh)")
        # A server of our own: the test touches no other tmux session.
        self.socket = os.path.join(self.workdir, ".tmux")
        self.addCleanup(lambda: tmux("-S", self.socket, "kill-server"))

    def pane(self):
        return tmux("-S", self.socket, "capture-pane", "-p", "-t", "job").stdout

    def test_terminal_shows_a_status_line_per_rank_to_its_end(self):
        directory = os.path.join(self.workdir, "job")
        env = self.environment()
        command = " ".join(
            [f"{key}={shlex.quote(value)}" for key, value in env.items()
             if key in ("BENCH_BUILD_DIR", "BENCH_MPIEXEC", test_launcher.TAG_VARIABLE, "PATH")] +
            [shlex.quote(sys.executable), shlex.quote(test_launcher.LAUNCHER), "--np", "3",
             "--exact-frames", "3", "--display", "virtual", "--outdir",
             shlex.quote(directory), "shardfall", "; echo benchjob-ended-$?; sleep 600"])
        started = tmux("-S", self.socket, "new-session", "-d", "-s", "job", "-x",
                       str(SESSION_WIDTH), "-y", str(SESSION_HEIGHT), "-c", self.workdir,
                       "env -u DISPLAY sh -c " + shlex.quote(command))
        self.assertEqual(started.returncode, 0, started.stderr)

        def running_view():
            return re.search(r"(?m)^rank +[12] .*(initialising|running)", self.pane())

        rig.wait_until(running_view, 120, "a status line of a rank at work")
        def ended():
            screen = self.pane()
            return screen if "benchjob-ended-" in screen else None

        screen = rig.wait_until(ended, 240, "the job's end")
        self.assertIn("benchjob-ended-0", screen)
        for rank in (1, 2):
            self.assertRegex(screen, rf"(?m)^rank +{rank}  \S+ +ended \(Esc\) +frames 3 of 3 +"
                                     r"last [0-9.e+]+ Triangles/sec$")
        # The console is not on the terminal: it is in the job folder.
        self.assertNotIn("It drew ", screen)
        with open(os.path.join(directory, "console.txt")) as f:
            console = f.read()
        self.assertEqual(console.count("It drew "), 6)
        self.assertIn(f"Console: {directory}/console.txt", screen.replace("\n", ""))

    def test_not_a_terminal_streams_the_console_as_before(self):
        directory = os.path.join(self.workdir, "job")
        launch = self.launch("--np", "3", "--exact-frames", "2", "--display", "virtual",
                             "--outdir", directory, "shardfall")
        self.assertEqual(launch.wait(240), 0, launch.stderr()[-3000:])
        with open(os.path.join(directory, "console.txt")) as f:
            console = f.read()
        self.assertEqual(console.count("It drew "), 4)
        # stdout: the ranks' console first, unchanged, then the report; no view, no markers.
        self.assertTrue(launch.stdout().startswith(console))
        for text in ("\x1b", "Console: "):
            self.assertNotIn(text, launch.stdout())
        self.assertNotIn("benchjob-progress", launch.stderr())


class RankStates(unittest.TestCase):
    def test_states_from_the_console_lines(self):
        init = "Window 2@ vm spent: 0.7 Secs to Initialize."
        cases = [
            # (console lines, states reported in order, frames at the end)
            ([], ["initialising", "lost"], 0),
            ([init], ["initialising", "running", "lost"], 0),
            ([init] + BLOCK * 2 + SUMMARY, ["initialising", "running", "esc", "esc"], 2),
            ([init] + BLOCK * 3 + [texts.LIMIT_LINE, ""] + SUMMARY,
             ["initialising", "running", "limit", "limit"], 3),
            # Another rank's initialisation line is not this rank's.
            (["Window 12@ vm spent: 0.7 Secs to Initialize."], ["initialising", "lost"], 0),
        ]
        for lines, states, frames in cases:
            with self.subTest(lines=lines[:2]):
                reported = []
                progress = rank_progress.RankProgress(2, reported.append, interval=3600)
                for line in lines:
                    progress.on_line(line)
                progress.on_exit()
                self.assertEqual([r["state"] for r in reported], states)
                self.assertEqual(reported[-1]["frames"], frames)
                if frames:
                    self.assertEqual((reported[-1]["rate"], reported[-1]["unit"]),
                                     (6.0, "Triangles/sec"))

    def test_marker_line_round_trip(self):
        fields = {"rank": 3, "state": "running", "frames": 4, "rate": 1.5, "unit": "Vertex/sec"}
        line = rank_progress.MARKER + " " + json.dumps(fields)
        self.assertEqual(rank_progress.parse_marker("[node:1] " + line), fields)
        self.assertIsNone(rank_progress.parse_marker("It was: 6 Triangles/sec."))


class ManyRanks(unittest.TestCase):
    def test_above_twenty_ranks_one_summary_line_and_the_slowest(self):
        out = io.StringIO()
        view = live_view.LiveView(out, "shardfall", range(1, 4096), "seconds", 60)
        self.addCleanup(view.finish)
        for rank in range(1, 4096):
            view.host(rank, f"node{rank // 64:03d}")
        # Every rank runs with 20 frames but for a few behind, one lost and ten ended.
        behind = {17: 3, 2048: 5, 4000: 9}
        for rank in range(1, 4096):
            state = "lost" if rank == 99 else "esc" if rank <= 10 else "running"
            view.update({"rank": rank, "state": state, "frames": behind.get(rank, 20),
                         "rate": 1000.0 + rank, "unit": "Triangles/sec"})
        lines = view.lines()
        self.assertEqual(lines[0], "4095 window ranks: 4084 running, 10 ended (Esc), 1 lost; "
                                   "81857 frames in all; slowest:")
        self.assertEqual(len(lines), 1 + live_view.SLOWEST_SHOWN)
        self.assertEqual([int(line.split()[1]) for line in lines[1:5]], [99, 17, 2048, 4000])
        self.assertRegex(lines[2], r"^rank   17  node000 +running +frames 3, step 3 of 47, "
                                   r"\d+ s left +last 1017 Triangles/sec$")
        # Written in place: a redraw moves up over the lines it wrote before.
        rig.wait_until(lambda: f"\x1b[{len(lines)}F\x1b[J" in out.getvalue(), 10,
                       "a redraw in place")
        # When the job ends, the ranks that never ended are lost.
        view.finish()
        self.assertTrue(view.lines()[0].startswith("4095 window ranks: 10 ended (Esc), 4085 lost;"))


if __name__ == "__main__":
    unittest.main()
