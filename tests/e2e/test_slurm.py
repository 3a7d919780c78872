"""Jobs under a real single-node Slurm (slurm_cluster, started once for the module): benchjob
through srun with the PMI plugin of the program's MPI, benchjob with the MPI's own launcher inside
an allocation made by salloc, and the refusal of a job whose processes each start a job of their
own (MPICH's program under srun --mpi=pmix).

The node has 2 CPUs and the jobs 3 processes, so each asks for --overcommit. A machine without
Slurm skips these tests with the reason; the project's test command ($BENCH_SLURM_REQUIRED)
fails instead."""

import json
import os
import re
import unittest

import report_texts as texts
import rig
import slurm_cluster
import test_launcher as launcher

CLUSTER = slurm_cluster.Cluster()
OVERCOMMIT = "--overcommit"


def setUpModule():
    reason = slurm_cluster.missing()
    if reason:
        if os.environ.get("BENCH_SLURM_REQUIRED"):
            raise RuntimeError(f"the Slurm tests cannot run: {reason}")
        raise unittest.SkipTest(f"no Slurm here: {reason}")
    CLUSTER.start()


def tearDownModule():
    CLUSTER.stop()


class SlurmJobs(launcher.LauncherTestCase):
    def slurm_environment(self):
        return CLUSTER.environment(self.environment())

    def check_complete_job(self, directory, program, frames, launcher_name):
        """Complete results files of ranks 1 and 2, with their ranks in their names, and a
        job.json that records the Slurm job; returns job.json."""
        files = launcher.results_files(directory, program)
        self.assertEqual(sorted(files), [1, 2])
        for rank, path in files.items():
            lines = launcher.read_lines(path)
            self.assertIn(f"window: {rank} @ ", "\n".join(lines))
            self.assertEqual(launcher.frame_blocks(lines, program), frames, "\n".join(lines))
            for line, pattern in zip(lines[-4:], launcher.SUMMARY_PATTERNS[program]):
                self.assertRegex(line, "^" + pattern.format(rank=rank) + "$")
        hosts = sorted({re.search(r" of (\S+) @ ", os.path.basename(p))[1]
                        for p in files.values()})
        job = self.check_job_file(directory, program, 3, "exact-frames", frames, hosts,
                                  launcher=launcher_name)
        self.assertRegex(job["slurm"]["job_id"] or "", r"^\d+$")
        self.assertEqual(job["slurm"]["nodelist"], slurm_cluster.NODE)
        # One node: the node-local rank is the rank.
        self.assertEqual([(d["rank"], d["local_rank"]) for d in job["displays"]],
                         [(1, 1), (2, 2)])
        return job

    def test_srun_job_with_the_plugin_of_the_programs_mpi(self):
        directory = os.path.join(self.workdir, "job")
        run = self.launch("--launcher", "srun", "--np", "3", "--exact-frames", "3", "--display",
                          "virtual", "--outdir", directory, "shardfall", "--", OVERCOMMIT,
                          env=self.slurm_environment())
        self.assertEqual(run.wait(240), 0, run.stderr()[-3000:])
        job = self.check_complete_job(directory, "shardfall", 3, "srun")
        plugin = {"openmpi": "pmix", "mpich": "pmi2"}[rig.MPI]
        self.assertEqual(job["command"][:6], ["srun", "-n", "3", f"--mpi={plugin}",
                                              "--kill-on-bad-exit=1", OVERCOMMIT])
        self.assertRegex(job["slurm"]["step_id"] or "", r"^\d+$")
        self.assertIn(f"Results: {directory}\n", run.stdout())
        self.assertEqual(launcher.tagged_processes(self.tag, self.workdir), [])

    def test_mpis_own_launcher_inside_an_allocation(self):
        # Open MPI's mpirun with lanternis; MPICH's mpiexec (whose ranks see SLURM_PROCID 0)
        # with the quicker shardfall.
        program, frames = ("lanternis", 1) if rig.MPI == "openmpi" else ("shardfall", 3)
        directory = os.path.join(self.workdir, "job")
        run = self.launch("--np", "3", "--exact-frames", str(frames), "--display", "virtual",
                          "--outdir", directory, program, env=self.slurm_environment(),
                          prefix=("salloc", "-n", "3", OVERCOMMIT))
        self.assertEqual(run.wait(400), 0, run.stderr()[-3000:])
        job = self.check_complete_job(directory, program, frames, None)
        self.assertRegex(run.stderr(), rf"(?m)^salloc: Granted job allocation "
                                       rf"{job['slurm']['job_id']}$")
        self.assertEqual(launcher.tagged_processes(self.tag, self.workdir), [])

    def test_a_job_split_into_one_process_jobs_is_refused(self):
        if rig.MPI != "mpich":
            self.skipTest("MPICH's program under srun's pmix plugin: the MPICH tree runs it")
        directory = os.path.join(self.workdir, "job")
        run = self.launch("--launcher", "srun", "--np", "3", "--exact-frames", "3", "--display",
                          "virtual", "--outdir", directory, "shardfall", "--", OVERCOMMIT,
                          "--mpi=pmix", env=self.slurm_environment())
        status = run.wait(120)
        self.assertEqual(status, 2, run.stderr()[-3000:])
        self.assertRegex(run.stderr(), r"^benchjob: the processes did not start as one job: "
                                       r"ranks? [12](, 2)? on \S+ ran as process 0 of a job of "
                                       r"its own, [^\n]*; job stopped, no report\n$")
        # No report: no job folder, no job.json, no results files, no table.
        self.assertFalse(os.path.exists(directory))
        self.assertNotIn("Results: ", run.stdout())
        self.assertNotIn("Job: ", run.stdout())
        # Only process 0's announcements, and no window rank's lines.
        self.assertIn(texts.BANNER["shardfall"], run.stdout())
        self.assertNotIn("Secs to Initialize.", run.stdout())
        # The step's processes run under Slurm's step daemon, not below benchjob: Slurm ends
        # them once srun is stopped.
        rig.wait_until(lambda: not launcher.tagged_processes(self.tag, self.workdir), 60,
                       "the job's processes to end")
        rig.wait_until(lambda: not CLUSTER.jobs(), 60, "Slurm to end the job")


if __name__ == "__main__":
    unittest.main()
