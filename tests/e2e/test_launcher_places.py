"""Where a process learns its rank and node-local rank under each launcher, srun's command and
the Slurm facts of job.json (benchtools/launchers.py): tables of the environments the launchers
give their processes, as Open MPI 4.1, MPICH 4.0 and Slurm 22.05 set them."""

import unittest

from benchtools import launchers

# What a shell inside an allocation (salloc, sbatch) passes on to every process it starts.
ALLOCATION = {"SLURM_JOB_ID": "41", "SLURM_JOB_NODELIST": "gpu[01-02]", "SLURM_NTASKS": "8"}
# What MPICH's mpiexec leaves to its ranks there: srun's variables of the allocation's own
# step, the same on every rank.
STALE_SRUN = {"SLURM_PROCID": "0", "SLURM_LOCALID": "0"}

PLACES = [
    # (case, launcher, environment, (rank, local rank))
    ("Open MPI's mpirun", "mpirun",
     {"OMPI_COMM_WORLD_RANK": "5", "OMPI_COMM_WORLD_LOCAL_RANK": "1"}, (5, 1)),
    ("mpirun inside an allocation", "mpirun",
     dict(ALLOCATION, **STALE_SRUN, OMPI_COMM_WORLD_RANK="3", OMPI_COMM_WORLD_LOCAL_RANK="3"),
     (3, 3)),
    ("MPICH's mpiexec", "mpiexec", {"PMI_RANK": "2", "MPI_LOCALRANKID": "0", "PMI_SIZE": "4"},
     (2, 0)),
    ("mpiexec inside an allocation: SLURM_PROCID is 0 on every rank", "mpiexec",
     dict(ALLOCATION, **STALE_SRUN, PMI_RANK="2", MPI_LOCALRANKID="2"), (2, 2)),
    ("srun --mpi=pmix (Open MPI)", "srun",
     dict(ALLOCATION, PMIX_RANK="6", SLURM_PROCID="6", SLURM_LOCALID="2", SLURM_STEP_ID="0"),
     (6, 2)),
    ("srun --mpi=pmi2 (MPICH): no MPI_LOCALRANKID", "srun",
     dict(ALLOCATION, PMI_RANK="7", PMI_SIZE="8", SLURM_PROCID="7", SLURM_LOCALID="3"), (7, 3)),
    ("srun --mpi=none", "srun", {"SLURM_PROCID": "1", "SLURM_LOCALID": "1"}, (1, 1)),
    ("a PMIx launcher that sets no local rank", "mpirun", {"PMIX_RANK": "4"}, (4, None)),
    ("no launcher", "mpirun", {}, (None, None)),
    ("srun's variables without srun", "mpiexec", dict(ALLOCATION, **STALE_SRUN), (None, None)),
    ("a value that is no rank is passed over", "mpirun",
     {"OMPI_COMM_WORLD_RANK": "", "PMI_RANK": "x", "PMIX_RANK": " 3 "}, (3, None)),
]


class Places(unittest.TestCase):
    def test_rank_and_local_rank_under_every_launcher(self):
        for case, launcher, env, expected in PLACES:
            with self.subTest(case=case):
                self.assertEqual(launchers.process_place(env, launcher), expected)

    def test_rank_variables_name_srun_first_only_under_srun(self):
        self.assertEqual(launchers.rank_variables("mpirun"),
                         ["OMPI_COMM_WORLD_RANK", "PMI_RANK", "PMIX_RANK"])
        self.assertEqual(launchers.rank_variables("srun")[0], "SLURM_PROCID")


class SrunCommand(unittest.TestCase):
    def test_plugin_of_the_program_unless_one_is_named(self):
        cases = [
            # (plugin of the program's MPI, extra arguments, srun and its options before them)
            ("pmix", [], ["srun", "-n", "3", "--mpi=pmix", "--kill-on-bad-exit=1"]),
            ("pmi2", ["-p", "gpu", "--gres=gpu:2"],
             ["srun", "-n", "3", "--mpi=pmi2", "--kill-on-bad-exit=1"]),
            ("pmi2", ["-p", "gpu", "--mpi=pmix_v4"], ["srun", "-n", "3", "--kill-on-bad-exit=1"]),
            (None, ["--mpi", "pmi2"], ["srun", "-n", "3", "--kill-on-bad-exit=1"]),
        ]
        for plugin, extra, expected in cases:
            with self.subTest(extra=extra):
                self.assertEqual(launchers.srun_command("srun", 3, plugin, extra), expected)


class SlurmFacts(unittest.TestCase):
    def test_job_step_nodes_and_gpus(self):
        step = dict(ALLOCATION, SLURM_STEP_ID="0", SLURM_STEP_NODELIST="gpu01",
                    SLURM_STEP_GPUS="0,1", SLURM_JOB_GPUS="0,1,2,3")
        self.assertEqual(launchers.slurm_job_facts(step),
                         {"job_id": "41", "step_id": "0", "nodelist": "gpu01"})
        self.assertEqual(launchers.slurm_rank_facts(step),
                         {"slurm_job_gpus": "0,1,2,3", "slurm_step_gpus": "0,1"})
        # mpirun inside an allocation: no step of its own, no GPUs asked for.
        self.assertEqual(launchers.slurm_job_facts(ALLOCATION),
                         {"job_id": "41", "step_id": None, "nodelist": "gpu[01-02]"})
        self.assertEqual(launchers.slurm_rank_facts(ALLOCATION), {})
        self.assertIsNone(launchers.slurm_job_facts({"PMI_RANK": "1"}))

    def test_job_facts_come_from_the_ranks_before_benchjobs_own(self):
        # srun outside an allocation: only the ranks know the job it made.
        step = {"job_id": "42", "step_id": "0", "nodelist": "gpu01"}
        markers = [{"rank": 2, "slurm": dict(step, nodelist="gpu02")}, {"rank": 0, "slurm": step},
                   {"rank": 1, "slurm": None}]
        self.assertEqual(launchers.job_slurm_facts(markers, {}), step)
        self.assertEqual(launchers.job_slurm_facts([{"rank": 0, "slurm": None}], ALLOCATION),
                         {"job_id": "41", "step_id": None, "nodelist": "gpu[01-02]"})
        self.assertIsNone(launchers.job_slurm_facts([], {}))


if __name__ == "__main__":
    unittest.main()
