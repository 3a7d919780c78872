"""The launcher on hosts with several GPUs: displays assigned per node-local rank (one Xvfb with
two screens stands in for two GPUs), vsync off unless asked, the full record of every rank in
job.json and the report, windows partly off their screen warned about, and a rank as high as
4095 on a private display of bounded size with its window wholly in view."""

import json
import os
import subprocess
import sys
import unittest

import rig
from test_launcher import LAUNCHER, LauncherTestCase, frame_blocks, read_lines, results_files

from benchtools import processes, window_view, xserver

REPORT = os.path.join(rig.BUILD_DIR, "report", "benchreport")
RECORD_FIELDS = ("host", "local_rank", "display", "gl_vendor", "gl_renderer", "gl_version", "glx",
                 "driver_version", "cpu_model", "kernel", "mpi", "vsync", "gl_environment",
                 "visibility")


def start_two_screen_xvfb(side):
    """An Xvfb with screens 0 and 1 of side × side pixels; returns (process, display)."""
    read_end, write_end = os.pipe()
    screen = f"{side}x{side}x24"
    process = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write_end), "-screen", "0", screen, "-screen", "1", screen,
         "-nolisten", "tcp", "-noreset"],
        pass_fds=(write_end,), stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
        stderr=subprocess.DEVNULL)
    os.close(write_end)
    with os.fdopen(read_end, "rb") as pipe:
        number = pipe.readline().strip().decode()
    if not number.isdigit():
        processes.stop_process(process)
        raise RuntimeError("Xvfb did not report a display number")
    return process, ":" + number


def job_file(directory):
    with open(os.path.join(directory, "job.json")) as f:
        return json.load(f)


class GpuHosts(LauncherTestCase):
    def run_job(self, *args, env=None, timeout=240):
        launch = self.launch(*args, env=env)
        status = launch.wait(timeout)
        self.assertEqual(status, 0, launch.stderr()[-3000:])
        return launch

    def test_displays_alternate_by_local_rank_and_the_record_shows_vsync(self):
        # Screens where ranks 1 and 2 fit at their places and ranks 3 and 4 stick out, which the
        # report must say. The two windows of a screen overlap, but neither hides the other
        # wholly: freeglut draws no frame in a window that cannot be seen at all.
        xvfb, display = start_two_screen_xvfb(1700)
        self.addCleanup(processes.stop_process, xvfb)
        screens = f"{display}.0,{display}.1"

        refused = self.launch("--np", "2", "--exact-frames", "1", "--displays",
                              f"{screens},:999", "shardfall", name="refused")
        self.assertEqual(refused.wait(60), 2)
        self.assertEqual(refused.stderr(),
                         "benchjob: display :999 (from --displays) does not answer\n")

        base = os.path.join(self.workdir, "base")
        self.run_job("--np", "5", "--exact-frames", "3", "--displays", screens, "--outdir", base,
                     "shardfall")
        job = job_file(base)
        self.assertEqual(job["vsync"], "off")
        entries = job["displays"]
        self.assertEqual([e["rank"] for e in entries], [1, 2, 3, 4])
        for entry in entries:
            with self.subTest(rank=entry["rank"]):
                for field in RECORD_FIELDS:
                    self.assertIsNotNone(entry.get(field), field)
                # The announcer is local rank 0: window ranks alternate from screen 1.
                self.assertEqual(entry["local_rank"], entry["rank"])
                self.assertEqual(entry["display"], f"{display}.{entry['rank'] % 2}")
                self.assertIs(entry["virtual"], False)
                self.assertEqual(entry["glx"]["display"], f"{display}  screen: {entry['rank'] % 2}")
                self.assertEqual(entry["glx"]["Extended renderer info (GLX_MESA_query_renderer) "
                                              "Accelerated"], "no")
                self.assertRegex(entry["driver_version"], r"^Mesa \d+\.\d+")
                self.assertRegex(entry["mpi"], r"^(Open MPI v|MPICH )\d")
                self.assertEqual(entry["kernel"], f"{os.uname().sysname} {os.uname().release}")
                self.assertEqual(entry["vsync"], "off")
                self.assertEqual(entry["gl_environment"],
                                 {"__GL_SYNC_TO_VBLANK": "0", "vblank_mode": "0"})
                visibility = entry["visibility"]
                self.assertIs(visibility["moved"], False)
                self.assertEqual(visibility["window"][:2], [100 * entry["rank"]] * 2)
                off = [reason for reason in visibility["reasons"]
                       if reason.startswith("partly off the screen")]
                if entry["rank"] < 3:
                    self.assertEqual(off, [])
                else:
                    self.assertIs(visibility["fully_visible"], False)
                    shown = 1700 - 100 * entry["rank"]
                    self.assertEqual(off[0], f"partly off the screen: {shown}x{shown} of its "
                                             f"1440x1440 pixels on it, at {entry['rank']}00,"
                                             f"{entry['rank']}00 on a 1700x1700 screen")

        report = subprocess.run([REPORT, base], capture_output=True, text=True, timeout=60)
        self.assertEqual(report.returncode, 0, report.stderr)
        for rank in (3, 4):
            self.assertRegex(report.stdout, rf"(?m)^  job: warning: rank {rank} @ \S+: its window "
                                            r"was not wholly in view when measuring started "
                                            r"\(partly off the screen: ")
        self.assertRegex(report.stdout, r"(?m)^Provenance:\n  rank 1, 2, 3, 4 @ \S+: llvmpipe.*"
                                        r"vsync off, GL environment: __GL_SYNC_TO_VBLANK=0 "
                                        r"vblank_mode=0$")

        # The user's own vsync setting, left alone, goes into the record and the comparison.
        new = os.path.join(self.workdir, "new")
        self.run_job("--np", "2", "--exact-frames", "3", "--vsync", "--display", "virtual",
                     "--outdir", new, "shardfall", env=self.environment(vblank_mode="1"))
        entry = job_file(new)["displays"][0]
        self.assertEqual((entry["vsync"], entry["gl_environment"]), ("user", {"vblank_mode": "1"}))
        self.assertIs(entry["visibility"]["fully_visible"], True)
        compare = subprocess.run([REPORT, "compare", "--json", base, new], capture_output=True,
                                 text=True, timeout=60)
        self.assertEqual(compare.returncode, 0, compare.stderr)
        context = json.loads(compare.stdout)["context"]
        for line in ("rank 1: vsync off -> user", "rank 1: env vblank_mode 0 -> 1",
                     "rank 1: env __GL_SYNC_TO_VBLANK 0 -> (unset)"):
            self.assertIn(line, context)
        self.assertFalse([line for line in context if "display" in line], context)

    def test_a_window_under_another_is_covered(self):
        # Two plain X clients, the later one mapped on top and overlapping the first.
        connection = xserver.Connection(self.display)
        self.addCleanup(connection.close)
        windows = {}
        for name, geometry in (("lower", "300x200+10+10"), ("upper", "300x200+100+100")):
            client = subprocess.Popen(["xmessage", "-geometry", geometry, "-name", name, name],
                                      env=dict(os.environ, DISPLAY=self.display),
                                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            self.addCleanup(processes.stop_process, client)
            windows[name] = window_view.find_window(connection, name, timeout=30)
            self.assertIsNotNone(windows[name], name)
            rig.wait_until(lambda: window_view.window_state(connection, windows[name])
                           ["map_state"] == "IsViewable", 30, f"{name} mapped")
        lower = window_view.visibility(connection, windows["lower"])
        self.assertIs(lower["fully_visible"], False)
        self.assertEqual(lower["reasons"], [f"covered by window {hex(int(windows['upper']))} "
                                            '"upper" over 210x110 of its pixels'])
        self.assertEqual(window_view.visibility(connection, windows["upper"])["reasons"], [])

    # benchrank takes the rank from Open MPI's variable, which Open MPI's own start-up does not
    # read; MPICH's PMI_RANK cannot be changed without breaking MPICH's start-up.
    @unittest.skipUnless(rig.MPI == "openmpi", "the rank is faked under Open MPI")
    def test_rank_4095_gets_a_small_private_display_and_its_window_in_view(self):
        rank = 4095
        # The program as benchrank sees it, with MPI's answers faked: rank 4095 of 4096.
        fake = os.path.join(self.workdir, "fake")
        os.mkdir(fake)
        program = os.path.join(fake, "shardfall")
        with open(program, "w") as f:
            f.write("#!/bin/sh\n"
                    f"LD_PRELOAD={rig.program_path('mpi_override')} MPI_OVERRIDE_RANK={rank} "
                    f"MPI_OVERRIDE_WORLD_SIZE=4096 exec {rig.program_path('shardfall')} \"$@\"\n")
        os.chmod(program, 0o755)
        os.symlink(os.path.join(os.path.dirname(rig.program_path("shardfall")),
                                "shardfall-workload"), os.path.join(fake, "shardfall-workload"))
        directory = os.path.join(self.workdir, "job")
        wrapper = os.path.join(os.path.dirname(LAUNCHER), "benchrank")
        job = self.start_job(
            program, 1,
            wrapper=["env", f"OMPI_COMM_WORLD_RANK={rank}", sys.executable, wrapper, "--dir",
                     directory, "--display", "virtual", "--exact-frames", "2", "--"])
        job_status = job.wait_exit(240)
        errors = "\n".join(job.error_lines(0))
        self.assertEqual(job_status, 0, errors[-3000:])
        files = results_files(directory, "shardfall")
        self.assertEqual(sorted(files), [rank])
        self.assertEqual(frame_blocks(read_lines(files[rank]), "shardfall"), 2)

        marker = {}
        for line in job.error_lines(0):
            if line.startswith("benchjob-display {"):
                marker.update(json.loads(line[len("benchjob-display "):]))
        self.assertEqual(marker["visibility"]["fully_visible"], True, marker["visibility"])
        self.assertEqual(marker["visibility"]["window"], [0, 0, 1440, 1440])
        self.assertEqual(marker["visibility"]["screen"], [1504, 1504])
        self.assertIs(marker["visibility"]["moved"], True)
        # Tens of MB for a display, not GB.
        self.assertLess(marker["xvfb_resident_kb"], 100 * 1024)
        print(f"rank {rank}: private Xvfb resident {marker['xvfb_resident_kb']} KiB",
              file=sys.stderr)


if __name__ == "__main__":
    unittest.main()
