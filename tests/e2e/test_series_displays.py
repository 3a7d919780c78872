"""A series' private displays (benchtools/series_displays.py) on real Xvfb servers: started once
and reused from run to run, a display killed between two runs started again while the others
stay, and the facts read from a display kept for the series until that display is started
again."""

import json
import os
import shutil
import signal
import tempfile
import unittest

from benchtools import series_displays, xserver


class DisplayPoolTest(unittest.TestCase):
    def setUp(self):
        if not shutil.which("Xvfb"):
            raise AssertionError("Xvfb is required")
        self.facts = tempfile.mkdtemp(prefix="e2e-series-facts-")
        self.pool = series_displays.DisplayPool([1, 2], 200, self.facts)
        self.addCleanup(shutil.rmtree, self.facts, ignore_errors=True)
        self.addCleanup(self.pool.stop)
        self.said = []

    def displays(self):
        value = self.pool.environment("vm", self.said.append)[series_displays.VARIABLE]
        return {rank: series_displays.assigned({series_displays.VARIABLE: value}, "vm", rank)
                for rank in (1, 2)}

    def test_displays_serve_every_run_and_a_killed_one_is_started_again(self):
        first = self.displays()
        for display in first.values():
            self.assertTrue(xserver.display_works(display.display), display)
        self.assertEqual(self.displays(), first)  # the next run: the same servers
        self.assertEqual(self.said, [])

        # Between two runs rank 1's server dies.
        process, _ = self.pool.servers[1]
        os.kill(first[1].pid, signal.SIGKILL)
        process.wait(timeout=30)
        third = self.displays()
        self.assertEqual(self.said, ["the display of rank 1 had ended; started again"])
        self.assertNotEqual(third[1].pid, first[1].pid)
        self.assertTrue(xserver.display_works(third[1].display))
        self.assertEqual(third[2], first[2])

        # Another host's ranks, and a rank the series has no display for, get none.
        value = self.pool.environment("vm", self.said.append)[series_displays.VARIABLE]
        self.assertIsNone(series_displays.assigned({series_displays.VARIABLE: value}, "other", 1))
        self.assertIsNone(series_displays.assigned({series_displays.VARIABLE: value}, "vm", 3))

    def test_facts_are_read_once_per_display_and_again_after_a_restart(self):
        displays = self.displays()
        reads = []

        def read(display, depends_on):
            def reader():
                reads.append((display, json.dumps(depends_on)))
                return {"gl_renderer": f"renderer of {display}", "depends_on": depends_on}
            return series_displays.remembered(self.facts, display, depends_on, reader)

        one, two = displays[1].display, displays[2].display
        for _ in range(3):
            self.assertEqual(read(one, ["llvmpipe"])["gl_renderer"], f"renderer of {one}")
            self.assertEqual(read(two, ["llvmpipe"])["gl_renderer"], f"renderer of {two}")
        # Another environment (the other side of --ab) is read for itself.
        self.assertEqual(read(one, ["softpipe"])["depends_on"], ["softpipe"])
        self.assertEqual(len(reads), 3, reads)

        os.kill(displays[1].pid, signal.SIGKILL)
        self.pool.servers[1][0].wait(timeout=30)
        restarted = self.displays()[1].display
        read(restarted, ["llvmpipe"])
        read(two, ["llvmpipe"])
        self.assertEqual(len(reads), 4, reads)  # only the restarted display read again


if __name__ == "__main__":
    unittest.main()
