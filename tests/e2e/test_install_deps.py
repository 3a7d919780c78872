"""The dependency installer: its profiles, its output (one line per step while apt works, and apt's
whole log when a step fails), and that it leaves no service started or enabled at boot.

apt-get, dpkg-query, id and the service tools are stand-ins on PATH, so nothing is installed; the
installer runs in a mount namespace of its own (unshare), where /usr/sbin, /etc/systemd/system,
/etc/rc?.d and /run are folders of the test, so that it works on the real paths without touching
the machine's."""

import os
import shutil
import subprocess
import tempfile
import unittest

INSTALLER = os.path.abspath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                                         "scripts", "install-deps.sh"))
SANDBOXED = ["/usr/sbin", "/etc/systemd/system", "/etc/rc2.d", "/etc/rc3.d", "/etc/rc4.d",
             "/etc/rc5.d", "/run"]
# Mounts the test's folders over the machine's, in the namespace only, and runs the installer.
SANDBOX = ('set -e; root=$1; shift; for dir in ' + " ".join(SANDBOXED) + '; do '
           'mkdir -p "$root$dir"; mount --bind "$root$dir" "$dir"; done; exec "$@"')
WANTS = "/etc/systemd/system/multi-user.target.wants"

# Every package missing; the installer runs as root; apt-get chatters and fails on request. Its
# install plays a package with a service, as Debian's scripts do it: deb-systemd-helper enables the
# unit, update-rc.d adds the start links, and invoke-rc.d asks the policy before starting it.
STAND_INS = {
    "dpkg-query": "#!/bin/sh\nexit 1\n",
    "id": "#!/bin/sh\necho 0\n",
    "apt-get": "#!/bin/sh\n"
               "for i in $(seq 400); do echo \"Unpacking package-$i ($1)\"; done\n"
               "echo \"apt-get $1 warns\" >&2\n"
               "[ \"$1\" = \"$FAIL_STEP\" ] && exit 100\n"
               "if [ \"$1\" = install ] && [ -n \"$SERVICE\" ]; then\n"
               f"  ln -s /lib/systemd/system/$SERVICE.service {WANTS}/$SERVICE.service\n"
               "  for n in 2 3 4 5; do ln -s ../init.d/$SERVICE /etc/rc$n.d/S01$SERVICE; done\n"
               "  status=0; /usr/sbin/policy-rc.d $SERVICE start || status=$?\n"
               "  echo \"start $SERVICE: policy status $status\" >> \"$RECORD\"\n"
               "fi\n"
               "exit 0\n",
    "systemctl": "#!/bin/sh\necho \"systemctl $*\" >> \"$RECORD\"\n",
    "deb-systemd-helper": "#!/bin/sh\necho \"deb-systemd-helper $*\" >> \"$RECORD\"\n"
                          "[ \"$1\" = disable ] && rm -f /etc/systemd/system/*.wants/$2\nexit 0\n",
    "update-rc.d": "#!/bin/sh\necho \"update-rc.d $*\" >> \"$RECORD\"\n"
                   "for link in /etc/rc[2-5].d/S??$1; do mv \"$link\" \"${link%/*}/K01$1\"; done\n",
}


class Sandbox:
    """The test's folders for the sandboxed paths, stand-ins on PATH, and a record of what the
    stand-ins were asked to do."""

    def __init__(self, scratch):
        self.scratch = scratch
        self.root = os.path.join(scratch, "root")
        for path in SANDBOXED + [WANTS]:
            os.makedirs(self.path(path), exist_ok=True)
        self.bin_dir = os.path.join(scratch, "bin")
        os.mkdir(self.bin_dir)
        for name, text in STAND_INS.items():
            self.write(os.path.join(self.bin_dir, name), text, 0o755)
        self.record = os.path.join(scratch, "record")

    def path(self, path):
        return self.root + path

    def write(self, path, text, mode=0o644):
        with open(path, "w") as f:
            f.write(text)
        os.chmod(path, mode)

    def run(self, *args, **env):
        result = subprocess.run(
            ["unshare", "--map-root-user", "--mount", "sh", "-c", SANDBOX, "sh", self.root,
             "bash", INSTALLER, *args],
            env=dict(os.environ, PATH=self.bin_dir + os.pathsep + os.environ["PATH"],
                     TMPDIR=self.scratch, RECORD=self.record, **env),
            capture_output=True, text=True, timeout=60)
        if "unshare:" in result.stderr or "mount:" in result.stderr:
            raise AssertionError("the test needs a mount namespace (unshare --map-root-user "
                                 f"--mount): {result.stderr}")
        return result

    def recorded(self):
        if not os.path.exists(self.record):
            return []
        with open(self.record) as f:
            return f.read().splitlines()

    def links(self, folder):
        return sorted(os.listdir(self.path(folder)))

    def logs(self):
        return [name for name in os.listdir(self.scratch) if name.endswith(".log")]


class InstallerTestCase(unittest.TestCase):
    def setUp(self):
        if shutil.which("unshare") is None:
            self.fail("unshare (util-linux) is required")
        scratch = tempfile.mkdtemp(prefix="install-deps-")
        self.addCleanup(shutil.rmtree, scratch)
        self.sandbox = Sandbox(scratch)


class Profiles(InstallerTestCase):
    def listed(self, profile):
        result = subprocess.run(["bash", INSTALLER, "--list", profile], capture_output=True,
                                text=True, timeout=60)
        self.assertEqual(result.returncode, 0, result.stderr)
        return result.stdout.splitlines()

    def test_list_prints_a_profile_and_test_holds_run(self):
        run, test = self.listed("run"), self.listed("test")
        for package in ("cmake", "libopenmpi-dev", "freeglut3-dev", "xvfb", "mesa-utils",
                        "python3-xlib", "nlohmann-json3-dev", "libboost-dev"):
            self.assertIn(package, run)
        # What only the tests need stays out of the quick start.
        for package in ("mpich", "chromium", "apitrace", "xdotool", "slurmd", "munge",
                        "postgresql", "libgtest-dev"):
            self.assertNotIn(package, run)
            self.assertIn(package, test)
        self.assertEqual(test[:len(run)], run)
        self.assertEqual(len(set(test)), len(test), "a package listed twice")
        self.assertEqual(self.sandbox.recorded(), [])

    def test_refusals(self):
        cases = [
            (["--list", "nightly"], "no profile named 'nightly'"),
            (["nightly"], "no profile named 'nightly'"),
            (["--list"], "usage:"),
            (["run", "test"], "usage:"),
            (["--install"], "usage:"),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                result = self.sandbox.run(*args)
                self.assertEqual(result.returncode, 2)
                self.assertIn(message, result.stderr)
                self.assertEqual(result.stdout, "")
        self.assertEqual(self.sandbox.logs(), [])


class QuietInstaller(InstallerTestCase):
    def test_one_line_per_step(self):
        result = self.sandbox.run()
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stderr, "")
        lines = result.stdout.splitlines()
        self.assertEqual(len(lines), 2, result.stdout)
        self.assertEqual(lines[0], "Updating the package lists ... done")
        self.assertRegex(lines[1], r"^Installing build-essential .* \(log: \S+\.log\) \.\.\. done$")
        self.assertNotIn("mpich", lines[1], "the default profile is run")
        self.assertEqual(len(self.sandbox.logs()), 1)

    def test_a_failed_step_shows_the_whole_log(self):
        for step in ("update", "install"):
            with self.subTest(step=step):
                result = self.sandbox.run("test", FAIL_STEP=step)
                self.assertEqual(result.returncode, 100)
                self.assertRegex(result.stdout.splitlines()[-1], r" \.\.\. $")
                log = result.stderr.splitlines()
                self.assertRegex(log[0], r"^failed \(exit status 100\); the log, \S+\.log:$")
                self.assertIn("Unpacking package-1 (update)", log)
                self.assertIn(f"Unpacking package-400 ({step})", log)
                self.assertEqual(log[-1], f"apt-get {step} warns")
                self.assertFalse(os.path.exists(self.sandbox.path("/usr/sbin/policy-rc.d")))


class NoServiceStartsOrStaysEnabled(unittest.TestCase):
    """A package's service is neither started during the install nor left enabled at boot, with
    and without a running systemd and a policy of the machine's own; what the machine had enabled
    before stays enabled."""

    def test_cases(self):
        cases = [
            ("no systemd, no policy before", False, None),
            ("systemd runs, no policy before", True, None),
            ("the machine's own policy is put back", False, "#!/bin/sh\nexit 0\n"),
        ]
        for name, systemd_runs, own_policy in cases:
            with self.subTest(name):
                scratch = tempfile.mkdtemp(prefix="install-deps-")
                self.addCleanup(shutil.rmtree, scratch)
                self.check(Sandbox(scratch), systemd_runs, own_policy)

    def check(self, sandbox, systemd_runs, own_policy):
        if shutil.which("unshare") is None:
            self.fail("unshare (util-linux) is required")
        policy = sandbox.path("/usr/sbin/policy-rc.d")
        if own_policy is not None:
            sandbox.write(policy, own_policy, 0o755)
        if systemd_runs:
            os.makedirs(sandbox.path("/run/systemd/system"))
        # Enabled before the install: left alone.
        os.symlink("/lib/systemd/system/kept.service", sandbox.path(f"{WANTS}/kept.service"))
        os.symlink("../init.d/kept", sandbox.path("/etc/rc2.d/S01kept"))

        result = sandbox.run("test", SERVICE="slurmd")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stdout.splitlines()[2:],
                         ["Disabling at boot what the packages enabled: slurmd ... done"])

        recorded = sandbox.recorded()
        self.assertEqual(recorded[0], "start slurmd: policy status 101")
        expected = (["systemctl disable slurmd.service"] if systemd_runs else []) + [
            "deb-systemd-helper disable slurmd.service"]
        self.assertEqual(sorted(recorded[1:]),
                         sorted(expected + ["update-rc.d slurmd disable"]))
        self.assertEqual(sandbox.links(WANTS), ["kept.service"])
        self.assertEqual(sandbox.links("/etc/rc2.d"), ["K01slurmd", "S01kept"])
        for n in (3, 4, 5):
            self.assertEqual(sandbox.links(f"/etc/rc{n}.d"), ["K01slurmd"])
        if own_policy is None:
            self.assertEqual(sandbox.links("/usr/sbin"), [])
        else:
            self.assertEqual(sandbox.links("/usr/sbin"), ["policy-rc.d"])
            with open(policy) as f:
                self.assertEqual(f.read(), own_policy)


if __name__ == "__main__":
    unittest.main()
