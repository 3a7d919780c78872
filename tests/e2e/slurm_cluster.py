"""A single-node Slurm for the tests: munged, slurmctld and slurmd started as root, with their key,
sockets, state, logs and configuration in a temporary folder, on ports of their own, so that
nothing of the machine's own Slurm or munge is used or changed. Clients find it through
SLURM_CONF (environment()).

Every wait is on the daemons' answers (sinfo, scontrol ping) with a timeout; every daemon is
ended by its process id when the cluster stops, after the cluster's jobs are cancelled and its
step daemons have ended, and gets SIGTERM should the process that started it die first.
"""

import os
import shutil
import signal
import socket
import subprocess
import tempfile
import time

from benchtools import processes

DAEMONS = ("munged", "slurmctld", "slurmd")
CLIENTS = ("srun", "salloc", "sinfo", "scontrol", "squeue", "scancel")
NODE = "localhost"
CPUS = 2
# The environment variable that marks every process of this cluster (daemons, step daemons,
# tasks), so that nothing is left behind.
MARK = "BENCH_SLURM_CLUSTER"


def missing():
    """What this machine lacks to run a cluster (a reason to skip), or None."""
    if os.geteuid() != 0:
        return "the Slurm tests start slurmd and munged as root"
    absent = [name for name in DAEMONS + CLIENTS if shutil.which(name) is None and
              not os.path.exists(os.path.join("/usr/sbin", name))]
    if absent:
        return f"Slurm is not installed (no {', '.join(absent)}; scripts/install-deps.sh)"
    return None


def _program(name):
    return shutil.which(name) or os.path.join("/usr/sbin", name)


def _free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def _config(folder, ports, munge_socket):
    return "\n".join([
        "ClusterName=benchtest",
        f"SlurmctldHost={NODE}",
        f"SlurmctldPort={ports[0]}",
        f"SlurmdPort={ports[1]}",
        "SlurmUser=root",
        "SlurmdUser=root",
        "AuthType=auth/munge",
        "CredType=cred/munge",
        f"AuthInfo=socket={munge_socket}",
        f"StateSaveLocation={folder}/state",
        f"SlurmdSpoolDir={folder}/spool",
        f"SlurmctldPidFile={folder}/slurmctld.pid",
        f"SlurmdPidFile={folder}/slurmd.pid",
        f"SlurmctldLogFile={folder}/slurmctld.log",
        f"SlurmdLogFile={folder}/slurmd.log",
        "ProctrackType=proctrack/linuxproc",
        "TaskPlugin=task/none",
        "SelectType=select/cons_tres",
        "SelectTypeParameters=CR_CPU",
        "SchedulerType=sched/builtin",
        "JobAcctGatherType=jobacct_gather/none",
        "AccountingStorageType=accounting_storage/none",
        "JobCompType=jobcomp/none",
        "MpiDefault=none",
        "ReturnToService=2",
        "SlurmctldTimeout=30",
        "SlurmdTimeout=30",
        "InactiveLimit=0",
        "KillWait=5",
        f"NodeName={NODE} NodeAddr=127.0.0.1 CPUs={CPUS} State=UNKNOWN",
        f"PartitionName=bench Nodes={NODE} Default=YES MaxTime=INFINITE State=UP "
        "OverSubscribe=YES",
        ""])


class Cluster:
    """start() brings the cluster up and waits until its node is idle; stop() ends it."""

    def __init__(self):
        self.folder = None
        self.processes = {}

    def environment(self, base=None):
        """base (default: this process's environment) with the cluster's client configuration,
        and without an allocation this process may be in."""
        env = dict(os.environ if base is None else base)
        for key in [k for k in env if k.startswith(("SLURM_", "SALLOC_", "SRUN_", "SBATCH_"))]:
            del env[key]
        env["SLURM_CONF"] = self.conf
        env[MARK] = self.folder
        return env

    def start(self, timeout=60):
        self.folder = tempfile.mkdtemp(prefix="slurm-")
        os.chmod(self.folder, 0o700)
        for name in ("state", "spool", "munge"):
            os.mkdir(os.path.join(self.folder, name), 0o700)
        munge = os.path.join(self.folder, "munge")
        key = os.path.join(munge, "munge.key")
        with open(key, "wb") as f:
            f.write(os.urandom(1024))
        os.chmod(key, 0o400)
        self.munge_socket = os.path.join(munge, "munge.socket")
        self.conf = os.path.join(self.folder, "slurm.conf")
        with open(self.conf, "w") as f:
            f.write(_config(self.folder, (_free_port(), _free_port()), self.munge_socket))
        try:
            self._start("munged", [
                _program("munged"), "--foreground", "--force", f"--socket={self.munge_socket}",
                f"--key-file={key}", f"--log-file={munge}/munged.log",
                f"--pid-file={munge}/munged.pid", f"--seed-file={munge}/munged.seed"])
            self._wait(lambda: os.path.exists(self.munge_socket), timeout, "munged's socket")
            self._start("slurmctld", [_program("slurmctld"), "-D", "-i", "-f", self.conf])
            self._wait(lambda: self._answers("scontrol", "ping", want="UP"), timeout,
                       "slurmctld to answer scontrol ping")
            self._start("slurmd", [_program("slurmd"), "-D", "-N", NODE, "-f", self.conf])
            self._wait(lambda: self._answers("sinfo", "-h", "-N", "-o", "%T", want="idle"),
                       timeout, "the node to be idle in sinfo")
        except BaseException:
            self.stop()
            raise
        return self

    def _start(self, name, command):
        log = open(os.path.join(self.folder, f"{name}.out"), "wb")
        self.processes[name] = subprocess.Popen(
            command, env=self.environment(), stdin=subprocess.DEVNULL, stdout=log,
            stderr=subprocess.STDOUT, start_new_session=True,
            preexec_fn=processes.die_with_parent(signal.SIGTERM))
        log.close()

    def _answers(self, *command, want):
        result = subprocess.run(list(command), env=self.environment(), capture_output=True,
                                text=True, timeout=30)
        return result.returncode == 0 and want in result.stdout

    def _wait(self, predicate, timeout, what):
        deadline = time.monotonic() + timeout
        while not predicate():
            for name, process in self.processes.items():
                if process.poll() is not None:
                    raise RuntimeError(f"{name} ended with status {process.returncode} while "
                                       f"waiting for {what}:\n{self.logs()}")
            if time.monotonic() > deadline:
                raise RuntimeError(f"timed out after {timeout} s waiting for {what}:\n"
                                   f"{self.logs()}")
            time.sleep(0.1)

    def logs(self):
        """The tail of every daemon's log, for a failure message."""
        text = []
        for name in ("munge/munged.log", "slurmctld.log", "slurmd.log", "munged.out",
                     "slurmctld.out", "slurmd.out"):
            try:
                with open(os.path.join(self.folder, name), errors="replace") as f:
                    text.append(f"--- {name}\n" + "".join(f.readlines()[-15:]))
            except OSError:
                pass
        return "\n".join(text)

    def jobs(self):
        """Ids of the cluster's jobs that have not ended."""
        result = subprocess.run(["squeue", "-h", "-o", "%i"], env=self.environment(),
                                capture_output=True, text=True, timeout=30)
        return result.stdout.split() if result.returncode == 0 else []

    def marked_processes(self):
        """Pids of the processes that carry this cluster's mark, other than its daemons."""
        daemons = {process.pid for process in self.processes.values()}
        mark = f"{MARK}={self.folder}".encode()
        found = []
        for entry in os.listdir("/proc"):
            if not entry.isdigit() or int(entry) in daemons or int(entry) == os.getpid():
                continue
            try:
                with open(f"/proc/{entry}/environ", "rb") as f:
                    if mark in f.read().split(b"\0"):
                        found.append(int(entry))
            except OSError:
                pass
        return found

    def stop(self, timeout=60):
        """Cancels the cluster's jobs, waits for them and their step daemons to end, then ends
        slurmd, slurmctld and munged by process id and removes the folder."""
        if self.folder is None:
            return
        controller = self.processes.get("slurmctld")
        if controller is not None and controller.poll() is None:
            subprocess.run(["scancel", "--full", "--user", "root"], env=self.environment(),
                           capture_output=True, timeout=30)
            deadline = time.monotonic() + timeout
            while self.jobs() and time.monotonic() < deadline:
                time.sleep(0.2)
        for name in reversed(DAEMONS):
            process = self.processes.get(name)
            if process is None:
                continue
            if process.poll() is None:
                process.send_signal(signal.SIGTERM)
                try:
                    process.wait(timeout=30)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()
        # The daemons' helpers (slurmctld's slurmscriptd) end with them; anything else that is
        # still there after a grace period is ended.
        deadline = time.monotonic() + 10
        while self.marked_processes() and time.monotonic() < deadline:
            time.sleep(0.1)
        for pid in self.marked_processes():
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        shutil.rmtree(self.folder, ignore_errors=True)
        self.folder = None
        self.processes = {}
