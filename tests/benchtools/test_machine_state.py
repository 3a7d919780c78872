"""The machine state a rank records (benchtools/machine_state.py) over fake machines: /proc and
/sys trees with and without cpufreq, thermal zones, amdgpu and i915 cards, and an nvidia-smi
stand-in on PATH; what a machine does not tell, or tells in a broken way, is None and never an
error."""

import os
import tempfile
import unittest

from benchtools import machine_state

CPU = "sys/devices/system/cpu"
NO_GPU = None


def cpufreq(cpu, governor, current_khz, max_khz):
    folder = f"{CPU}/cpu{cpu}/cpufreq"
    return {f"{folder}/scaling_governor": governor + "\n",
            f"{folder}/scaling_cur_freq": f"{current_khz}\n",
            f"{folder}/cpuinfo_max_freq": f"{max_khz}\n"}


def card(number, driver, files):
    base = f"sys/class/drm/card{number}"
    tree = {f"{base}/device/uevent": f"PCI_CLASS=30000\nDRIVER={driver}\nPCI_ID=1002:73BF\n"}
    tree.update({f"{base}/{name}": text for name, text in files.items()})
    return tree


TWO_CPUS = {"proc/loadavg": "0.52 0.40 0.31 2/311 4242\n", f"{CPU}/online": "0-1\n"}

AMDGPU = card(0, "amdgpu", {
    "device/pp_dpm_sclk": "0: 500Mhz\n1: 1950Mhz *\n2: 2575Mhz\n",
    "device/hwmon/hwmon3/temp1_input": "61000\n",
    "device/hwmon/hwmon3/power1_average": "187000000\n"})

I915 = card(1, "i915", {
    "gt_act_freq_mhz": "1100\n", "gt_cur_freq_mhz": "1150\n",
    "gt_RP0_freq_mhz": "1300\n", "gt_max_freq_mhz": "1200\n"})

NVIDIA_ANSWER = "#!/bin/sh\necho '1410, 1755, 67, 250.35'\necho '210, 1755, 35, 20.1'\n"


def state(load=0.52, cpus=2, governor=None, mhz=None, max_mhz=None, temperature=None, gpu=NO_GPU):
    return {"load_1min": load, "cpus": cpus, "cpu_governor": governor, "cpu_mhz": mhz,
            "cpu_max_mhz": max_mhz, "temperature_c": temperature, "gpu": gpu}


CASES = [
    # (name, files under the root, nvidia-smi script or None, expected state)
    ("nothing readable", {}, None, state(load=None, cpus=None)),
    ("load and CPUs, no cpufreq", TWO_CPUS, None, state()),
    ("broken load and CPU list", {"proc/loadavg": "busy\n", f"{CPU}/online": "zero\n"}, None,
     state(load=None, cpus=None)),
    ("cpufreq on every CPU",
     dict(TWO_CPUS, **{f"{CPU}/online": "0-1,3\n"}, **cpufreq(0, "performance", 3000000, 4200000),
          **cpufreq(1, "performance", 2000000, 4200000),
          **cpufreq(3, "performance", 1000000, 4600000)),
     None, state(cpus=3, governor="performance", mhz=2000.0, max_mhz=4600.0)),
    ("governors that differ, a CPU without cpufreq",
     dict(TWO_CPUS, **{f"{CPU}/online": "0-2\n"}, **cpufreq(0, "powersave", 800000, 3000000),
          **cpufreq(2, "schedutil", 1200000, 3000000)),
     None, state(cpus=3, governor="powersave,schedutil", mhz=1000.0, max_mhz=3000.0)),
    ("thermal zones, one without a sensor and one unreadable",
     dict(TWO_CPUS, **{"sys/class/thermal/thermal_zone0/temp": "45500\n",
                       "sys/class/thermal/thermal_zone1/temp": "71250\n",
                       "sys/class/thermal/thermal_zone2/temp": "-274000\n",
                       "sys/class/thermal/thermal_zone3/temp": "error\n"}),
     None, state(temperature=71.25)),
    ("amdgpu", dict(TWO_CPUS, **AMDGPU), None,
     state(gpu={"source": "amdgpu", "clock_mhz": 1950.0, "clock_max_mhz": 2575.0,
                "temperature_c": 61.0, "power_w": 187.0})),
    ("amdgpu without hardware monitor or current level",
     dict(TWO_CPUS, **card(0, "amdgpu", {"device/pp_dpm_sclk": "0: 500Mhz\n1: 800Mhz\n"})),
     None, state(gpu={"source": "amdgpu", "clock_mhz": None, "clock_max_mhz": 800.0,
                      "temperature_c": None, "power_w": None})),
    ("i915 behind a card of another driver and a connector",
     dict(TWO_CPUS, **card(0, "simpledrm", {}), **I915,
          **{"sys/class/drm/card1-DP-1/status": "connected\n"}),
     None, state(gpu={"source": "i915", "clock_mhz": 1100.0, "clock_max_mhz": 1300.0,
                      "temperature_c": None, "power_w": None})),
    ("i915 of an older kernel",
     dict(TWO_CPUS, **card(0, "i915", {"gt_cur_freq_mhz": "350\n", "gt_max_freq_mhz": "1150\n"})),
     None, state(gpu={"source": "i915", "clock_mhz": 350.0, "clock_max_mhz": 1150.0,
                      "temperature_c": None, "power_w": None})),
    ("nvidia-smi before amdgpu; the first GPU", dict(TWO_CPUS, **AMDGPU), NVIDIA_ANSWER,
     state(gpu={"source": "nvidia-smi", "clock_mhz": 1410.0, "clock_max_mhz": 1755.0,
                "temperature_c": 67.0, "power_w": 250.35})),
    ("nvidia-smi with figures the GPU does not report", TWO_CPUS,
     "#!/bin/sh\necho '1530, 1530, 44, [N/A]'\n",
     state(gpu={"source": "nvidia-smi", "clock_mhz": 1530.0, "clock_max_mhz": 1530.0,
                "temperature_c": 44.0, "power_w": None})),
    ("nvidia-smi without a driver: amdgpu then", dict(TWO_CPUS, **AMDGPU),
     "#!/bin/sh\necho 'NVIDIA-SMI has failed because it could not communicate with the NVIDIA "
     "driver.'\nexit 9\n",
     state(gpu={"source": "amdgpu", "clock_mhz": 1950.0, "clock_max_mhz": 2575.0,
                "temperature_c": 61.0, "power_w": 187.0})),
    ("nvidia-smi that answers something else", TWO_CPUS, "#!/bin/sh\necho 'No devices were "
     "found'\n", state()),
]


class FakeMachines(unittest.TestCase):
    def test_state_of_each_machine(self):
        for name, files, nvidia_smi, expected in CASES:
            with self.subTest(name), tempfile.TemporaryDirectory() as scratch:
                root = os.path.join(scratch, "root")
                tools = os.path.join(scratch, "bin")
                os.makedirs(root)
                os.makedirs(tools)
                for path, text in files.items():
                    os.makedirs(os.path.dirname(os.path.join(root, path)), exist_ok=True)
                    with open(os.path.join(root, path), "w") as f:
                        f.write(text)
                if nvidia_smi is not None:
                    tool = os.path.join(tools, "nvidia-smi")
                    with open(tool, "w") as f:
                        f.write(nvidia_smi)
                    os.chmod(tool, 0o755)
                environ = {machine_state.ROOT_VARIABLE: root, "PATH": tools}
                self.assertEqual(machine_state.read_state(environ), expected)

    def test_this_machine_tells_its_load_and_cpus(self):
        found = machine_state.read_state({"PATH": os.environ.get("PATH", "")})
        self.assertEqual(found["cpus"], os.cpu_count())
        self.assertIsInstance(found["load_1min"], float)
        self.assertGreaterEqual(found["load_1min"], 0)

if __name__ == "__main__":
    unittest.main()
