"""benchjob's live view in a real terminal: tmux runs a two-rank job, and the captured pane shows
one status line per window rank reaching its end, not the ranks' console, which goes to
DIR/console.txt. With stdout not a terminal the console streams as before and nothing of the
view appears. The launcher brings its own X servers (--display virtual)."""

import io
import os
import re
import shlex
import shutil
import subprocess
import sys
import unittest

import rig
import test_launcher

sys.path.insert(0, test_launcher.SCRIPTS)
import live_view  # noqa: E402  (benchjob's own module, from scripts/)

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
