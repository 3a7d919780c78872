"""What differs between the launchers that start a job (Open MPI's mpirun, MPICH's mpiexec and
Slurm's srun): where a process learns its rank and node-local rank, which PMI plugin srun needs
for a program's MPI, srun's command, the transports of a one-host Open MPI job, and the facts of
a Slurm job that job.json keeps.

Pure functions over an environment mapping; Python 3 standard library.
"""

# benchjob's names of the launchers, as job.json records them and benchrank is told them.
LAUNCHERS = ("mpirun", "mpiexec", "srun")
# The launcher of each MPI that benchjob knows (IMPLEMENTATIONS in benchjob).
MPI_LAUNCHER = {"openmpi": "mpirun", "mpich": "mpiexec"}

# srun's PMI plugin for a program of each MPI: Open MPI 4 aborts under pmi2; MPICH's processes
# under pmix (or none) each start a one-process job of their own.
PMI_PLUGINS = {"openmpi": "pmix", "mpich": "pmi2"}

# Open MPI's components for a job on one host: shared memory through ob1, with UCX left out.
# Probing UCX costs each rank's MPI_Init about 0.2 s here, paid on every run of a series, and
# buys nothing to processes that only meet at the start and the end on one host. A choice of
# the user's (OMPI_MCA_pml, --mca pml ... after --) is kept.
ONE_HOST_COMPONENTS = (("pml", "ob1"), ("osc", "^ucx"))

# (rank, node-local rank) variables: Open MPI's mpirun; MPICH's Hydra (and srun's pmi2);
# a PMIx server (srun's pmix, which sets no local rank of its own). srun's own pair comes first
# under srun only: MPICH's mpiexec inside an allocation leaves SLURM_PROCID and SLURM_LOCALID
# at 0 on every rank.
PLACE_VARIABLES = (("OMPI_COMM_WORLD_RANK", "OMPI_COMM_WORLD_LOCAL_RANK"),
                   ("PMI_RANK", "MPI_LOCALRANKID"),
                   ("PMIX_RANK", None))
SRUN_PLACE_VARIABLES = ("SLURM_PROCID", "SLURM_LOCALID")

# job.json's names for what a Slurm step tells its processes.
SLURM_JOB_FACTS = {"job_id": "SLURM_JOB_ID", "step_id": "SLURM_STEP_ID"}
SLURM_NODELISTS = ("SLURM_STEP_NODELIST", "SLURM_JOB_NODELIST")
SLURM_RANK_FACTS = {"slurm_job_gpus": "SLURM_JOB_GPUS", "slurm_step_gpus": "SLURM_STEP_GPUS"}


def _count(value):
    """A non-negative whole number from an environment value; None for anything else."""
    value = (value or "").strip()
    return int(value) if value.isdigit() else None


def _place_variables(launcher):
    return ((SRUN_PLACE_VARIABLES,) if launcher == "srun" else ()) + PLACE_VARIABLES


def rank_variables(launcher):
    """The names of the variables process_place reads the rank from, in its order."""
    return [rank for rank, _ in _place_variables(launcher)]


def process_place(env, launcher):
    """(rank, node-local rank) of this process under the launcher, from its environment. The
    rank is None when no launcher set one; the local rank when the launcher that set the rank
    gives none."""
    for rank_name, local_name in _place_variables(launcher):
        rank = _count(env.get(rank_name))
        if rank is not None:
            return rank, _count(env.get(local_name)) if local_name else None
    return None, None


def srun_plugin(extra):
    """The --mpi plugin named among srun's extra arguments, or None."""
    for at, argument in enumerate(extra):
        if argument.startswith("--mpi="):
            return argument.split("=", 1)[1]
        if argument == "--mpi" and at + 1 < len(extra):
            return extra[at + 1]
    return None


def srun_command(srun, processes, plugin, extra):
    """srun and its options before the extra arguments: N tasks, the PMI plugin (unless one is
    among the extra arguments) and the whole step ended when a task fails, as mpirun does."""
    command = [srun, "-n", str(processes)]
    if srun_plugin(extra) is None:
        command.append(f"--mpi={plugin}")
    return command + ["--kill-on-bad-exit=1"]


def one_host_components(extra, env):
    """mpirun's --mca options for a job on this host only, leaving out each framework the
    user chose in the environment or among the launcher's extra arguments."""
    chosen = {extra[at + 1] for at, argument in enumerate(extra[:-1])
              if argument in ("--mca", "-mca", "--gmca", "-gmca")}
    options = []
    for framework, value in ONE_HOST_COMPONENTS:
        if framework not in chosen and f"OMPI_MCA_{framework}" not in env:
            options += ["--mca", framework, value]
    return options


def split_refusal(splits, under_srun, mpi_names):
    """The one line that refuses a job whose processes each started a job of their own, from
    the wrappers' split lines ({"rank", "host"}); mpi_names: {MPI: its name}."""
    ranks = sorted({split.get("rank") for split in splits})
    hosts = sorted({split.get("host") for split in splits})
    who = (f"rank {ranks[0]}" if len(ranks) == 1 else
           "ranks " + ", ".join(str(rank) for rank in ranks))
    if under_srun:
        hint = "srun needs " + " and ".join(f"--mpi={plugin} for {mpi_names[mpi]}"
                                            for mpi, plugin in PMI_PLUGINS.items())
    else:
        hint = "use the launcher of the program's MPI"
    return (f"the processes did not start as one job: {who} on {', '.join(hosts)} ran as "
            f"process 0 of a job of its own, so the program's MPI does not speak the "
            f"launcher's PMI ({hint}); job stopped, no report")


def slurm_job_facts(env):
    """{"job_id", "step_id", "nodelist"} of the Slurm job (or step) the environment belongs to,
    each None where unset; None outside Slurm."""
    if not env.get("SLURM_JOB_ID"):
        return None
    facts = {key: env.get(name) or None for key, name in SLURM_JOB_FACTS.items()}
    facts["nodelist"] = next((env[name] for name in SLURM_NODELISTS if env.get(name)), None)
    return facts


def job_slurm_facts(markers, env):
    """The Slurm job and step as the ranks' display lines tell them (the lowest rank's), else
    as env does; None outside Slurm."""
    for marker in sorted(markers, key=lambda m: m.get("rank", 0)):
        if marker.get("slurm"):
            return marker["slurm"]
    return slurm_job_facts(env)


def slurm_rank_facts(env):
    """The GPUs Slurm gave this process's node, only those that are set."""
    return {key: env[name] for key, name in SLURM_RANK_FACTS.items() if env.get(name)}
