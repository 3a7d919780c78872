"""A window closed the way a window manager closes it (a WM_DELETE_WINDOW message) ends only its
own rank, in order: that rank's results file and console end with the lines of a returning main
loop, the other ranks run on to their summaries, the launcher ends with status 0, and the report
marks the rank as closed."""

import json
import os
import re
import subprocess
import unittest

import report_texts as texts
import rig
from test_launcher import LauncherTestCase, read_lines, results_files, BLOCK_END, frame_blocks

PROGRAM = "shardfall"


class WindowClose(LauncherTestCase):
    def test_closing_one_window_ends_only_that_rank(self):
        directory = os.path.join(self.workdir, "job")
        # The windows share the test's display (at their own places), so the test can reach them.
        launch = self.launch("--np", "3", "--seconds", "8", "--display", "auto",
                             "--outdir", directory, PROGRAM,
                             env=self.environment(DISPLAY=self.display))
        block_end = re.compile(BLOCK_END[PROGRAM])

        def first_block_of_rank_1():
            files = results_files(directory, PROGRAM) if os.path.isdir(directory) else {}
            if 1 not in files:
                return False
            return any(block_end.fullmatch(line) for line in read_lines(files[1]))

        rig.wait_until(first_block_of_rank_1, 120, "rank 1's first frame block")
        window = rig.find_window(self.display, texts.window_title(PROGRAM, 1))
        sent = subprocess.run([rig.program_path("wm_delete"), window],
                              env=dict(os.environ, DISPLAY=self.display),
                              capture_output=True, text=True, timeout=30)
        self.assertEqual(sent.returncode, 0, sent.stderr)

        status = launch.wait(240)
        self.assertEqual(status, 0, launch.stderr()[-3000:])
        self.assertNotRegex(launch.stderr(), r"exiting improperly|BAD TERMINATION|did not end")

        files = results_files(directory, PROGRAM)
        closed = read_lines(files[1])
        # The last block, its empty line, then closeRun's empty line; no summary.
        self.assertTrue(block_end.fullmatch(closed[-3]), closed[-6:])
        self.assertEqual(closed[-2:], ["", ""])
        self.assertFalse(any(line.startswith("Total running time:") for line in closed))
        # Rank 2 ran on after rank 1 had gone, and ended at Esc with its summary.
        other = read_lines(files[2])
        for line, pattern in zip(other[-4:], texts.SUMMARY_PATTERNS[PROGRAM]):
            self.assertRegex(line, "^" + pattern.format(rank=2) + "$")
        self.assertGreater(frame_blocks(other, PROGRAM), frame_blocks(closed, PROGRAM))
        console = launch.stdout()
        self.assertRegex(console, r"(?m)^Total running time:  \S+ Secs\. @ window: 2$")
        self.assertNotRegex(console, r"(?m)^Total running time:  \S+ Secs\. @ window: 1$")

        report = os.path.join(rig.BUILD_DIR, "report", "benchreport")
        if os.path.exists(report):
            result = subprocess.run([report, "--json", directory], capture_output=True,
                                    text=True, timeout=120)
            self.assertEqual(result.returncode, 0, result.stderr)
            ends = {entry["rank"]: entry["end"] for entry in json.loads(result.stdout)["ranks"]}
            self.assertEqual(ends, {1: "closed", 2: "quit"})


if __name__ == "__main__":
    unittest.main()
