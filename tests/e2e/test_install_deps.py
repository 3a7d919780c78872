"""The dependency installer's output: one line per step while apt works, and apt's whole log
when a step fails. apt-get, dpkg-query and id are stand-ins on PATH, so nothing is installed."""

import os
import subprocess
import tempfile
import unittest

INSTALLER = os.path.abspath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                                         "scripts", "install-deps.sh"))

# Every package missing; the installer runs as root; apt-get chatters and fails on request.
STAND_INS = {
    "dpkg-query": "#!/bin/sh\nexit 1\n",
    "id": "#!/bin/sh\necho 0\n",
    "apt-get": "#!/bin/sh\n"
               "for i in $(seq 400); do echo \"Unpacking package-$i ($1)\"; done\n"
               "echo \"apt-get $1 warns\" >&2\n"
               "[ \"$1\" = \"$FAIL_STEP\" ] && exit 100\n"
               "exit 0\n",
}


class QuietInstaller(unittest.TestCase):
    def run_installer(self, fail_step=""):
        with tempfile.TemporaryDirectory() as scratch:
            bin_dir = os.path.join(scratch, "bin")
            os.mkdir(bin_dir)
            for name, text in STAND_INS.items():
                path = os.path.join(bin_dir, name)
                with open(path, "w") as f:
                    f.write(text)
                os.chmod(path, 0o755)
            env = dict(os.environ, PATH=bin_dir + os.pathsep + os.environ["PATH"],
                       TMPDIR=scratch, FAIL_STEP=fail_step)
            result = subprocess.run(["bash", INSTALLER], env=env, capture_output=True, text=True,
                                    timeout=60)
            logs = [name for name in os.listdir(scratch) if name.endswith(".log")]
        return result, logs

    def test_one_line_per_step(self):
        result, logs = self.run_installer()
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stderr, "")
        lines = result.stdout.splitlines()
        self.assertEqual(len(lines), 2, result.stdout)
        self.assertEqual(lines[0], "Updating the package lists ... done")
        self.assertRegex(lines[1], r"^Installing build-essential .* \(log: \S+\.log\) \.\.\. done$")
        self.assertEqual(len(logs), 1)

    def test_a_failed_step_shows_the_whole_log(self):
        for step in ("update", "install"):
            with self.subTest(step=step):
                result, _ = self.run_installer(fail_step=step)
                self.assertEqual(result.returncode, 100)
                self.assertRegex(result.stdout.splitlines()[-1], r" \.\.\. $")
                log = result.stderr.splitlines()
                self.assertRegex(log[0], r"^failed \(exit status 100\); the log, \S+\.log:$")
                self.assertIn("Unpacking package-1 (update)", log)
                self.assertIn(f"Unpacking package-400 ({step})", log)
                self.assertEqual(log[-1], f"apt-get {step} warns")


if __name__ == "__main__":
    unittest.main()
