"""The state of the machine a rank runs on, read before and after its run for job.json: the
1-minute load average and the CPU count; the CPU governor and the current and highest CPU clock
where cpufreq exists; the hottest thermal zone; the GPU's clock, temperature and power where
nvidia-smi, or the amdgpu or i915 driver's files in sysfs, tell them.

Whatever the machine does not tell is None ("not available"), never an error. $BENCH_MACHINE_ROOT
names a folder read in place of / for /proc and /sys (the tests give fake machines that way);
nvidia-smi is looked for on the PATH of the environment given.

Linux; Python 3 standard library.
"""

import glob
import os
import re
import shutil
import subprocess

ROOT_VARIABLE = "BENCH_MACHINE_ROOT"

# Asked of nvidia-smi, in this order (--format=csv,noheader,nounits).
NVIDIA_QUERY = ("clocks.gr", "clocks.max.gr", "temperature.gpu", "power.draw")
NVIDIA_TIMEOUT = 20  # seconds; a GPU whose driver hangs must not hold up the run


def _text(path):
    """The file's text without surrounding white space; None when it cannot be read."""
    try:
        with open(path, "r", errors="replace") as f:
            return f.read().strip()
    except OSError:
        return None


def _number(text, scale=1.0):
    """text as a float times scale; None for anything that is not a finite number."""
    try:
        value = float(text) * scale
    except (TypeError, ValueError):
        return None
    return value if value == value and abs(value) != float("inf") else None


def load_1min(root):
    fields = (_text(os.path.join(root, "proc/loadavg")) or "").split()
    return _number(fields[0]) if fields else None


def online_cpus(root):
    """The CPUs the kernel has online, from a list such as "0-3,6"; None when unreadable."""
    text = _text(os.path.join(root, "sys/devices/system/cpu/online"))
    if not text:
        return None
    cpus = []
    for part in text.split(","):
        match = re.fullmatch(r"\s*(\d+)(?:-(\d+))?\s*", part)
        if not match:
            return None
        first = int(match.group(1))
        last = int(match.group(2)) if match.group(2) else first
        cpus.extend(range(first, last + 1))
    return cpus or None


def cpu_frequency(root, cpus):
    """(governor, current MHz, highest MHz) over the CPUs that have cpufreq: the governors
    named once each in CPU order, joined by "," when they differ; the mean of the current
    clocks; the highest of the maximum clocks."""
    governors, current, highest = [], [], []
    base = os.path.join(root, "sys/devices/system/cpu")
    for cpu in cpus or ():
        folder = os.path.join(base, f"cpu{cpu}", "cpufreq")
        governor = _text(os.path.join(folder, "scaling_governor"))
        if governor and governor not in governors:
            governors.append(governor)
        # The kernel gives kHz.
        now = _number(_text(os.path.join(folder, "scaling_cur_freq")), 1e-3)
        top = _number(_text(os.path.join(folder, "cpuinfo_max_freq")), 1e-3)
        if now is not None:
            current.append(now)
        if top is not None:
            highest.append(top)
    return (",".join(governors) or None,
            sum(current) / len(current) if current else None,
            max(highest) if highest else None)


def hottest_zone_c(root):
    """The highest temperature of the thermal zones in °C (the kernel gives millidegrees)."""
    values = [_number(_text(path), 1e-3)
              for path in glob.glob(os.path.join(root, "sys/class/thermal/thermal_zone*/temp"))]
    # A zone without a sensor reads as an error or as absolute zero or below.
    values = [value for value in values if value is not None and value > -273]
    return max(values) if values else None


def gpu(source, clock=None, clock_max=None, temperature=None, power=None):
    return {"source": source, "clock_mhz": clock, "clock_max_mhz": clock_max,
            "temperature_c": temperature, "power_w": power}


def nvidia_state(environ):
    """The first GPU's figures from nvidia-smi; None when there is none or it does not answer."""
    tool = shutil.which("nvidia-smi", path=environ.get("PATH"))
    if tool is None:
        return None
    try:
        result = subprocess.run(
            [tool, "--query-gpu=" + ",".join(NVIDIA_QUERY), "--format=csv,noheader,nounits"],
            capture_output=True, text=True, errors="replace", stdin=subprocess.DEVNULL,
            env=dict(environ), timeout=NVIDIA_TIMEOUT)
    except (OSError, subprocess.SubprocessError):
        return None
    lines = result.stdout.splitlines()
    if result.returncode != 0 or not lines:
        return None
    fields = [field.strip() for field in lines[0].split(",")]
    if len(fields) != len(NVIDIA_QUERY):
        return None
    # "[N/A]" and "[Not Supported]" stand for what the GPU does not report.
    return gpu("nvidia-smi", *(_number(field) for field in fields))


def drm_cards(root, driver):
    """The DRM cards (cardN, in number order) whose device the named kernel driver runs."""
    cards = []
    for path in glob.glob(os.path.join(root, "sys/class/drm/card*")):
        name = os.path.basename(path)
        if not re.fullmatch(r"card\d+", name):
            continue  # a connector such as card0-DP-1
        uevent = _text(os.path.join(path, "device", "uevent")) or ""
        if f"DRIVER={driver}" in uevent.splitlines():
            cards.append((int(name[4:]), path))
    return [path for _, path in sorted(cards)]


def hwmon_value(card, name, scale):
    """A value of the card's hardware monitor (device/hwmon/hwmonN/<name>) times scale."""
    for path in sorted(glob.glob(os.path.join(card, "device", "hwmon", "hwmon*", name))):
        value = _number(_text(path), scale)
        if value is not None:
            return value
    return None


def dpm_clocks(text):
    """(current, highest) MHz from an amdgpu clock table ("1: 1000Mhz *", the current level
    marked with a star)."""
    current, levels = None, []
    for line in (text or "").splitlines():
        match = re.match(r"\s*\d+:\s*(\d+(?:\.\d+)?)\s*mhz\s*(\*)?", line, re.IGNORECASE)
        if not match:
            continue
        levels.append(float(match.group(1)))
        if match.group(2):
            current = float(match.group(1))
    return current, max(levels) if levels else None


def amdgpu_state(root):
    cards = drm_cards(root, "amdgpu")
    if not cards:
        return None
    card = cards[0]
    clock, clock_max = dpm_clocks(_text(os.path.join(card, "device", "pp_dpm_sclk")))
    # The hardware monitor gives millidegrees and microwatts; older kernels only the average
    # power, newer ones also the instant one.
    power = hwmon_value(card, "power1_average", 1e-6)
    if power is None:
        power = hwmon_value(card, "power1_input", 1e-6)
    return gpu("amdgpu", clock, clock_max, hwmon_value(card, "temp1_input", 1e-3), power)


def i915_state(root):
    cards = drm_cards(root, "i915")
    if not cards:
        return None
    card = cards[0]

    def mhz(*names):
        for name in names:
            value = _number(_text(os.path.join(card, name)))
            if value is not None:
                return value
        return None

    # The actual clock before the requested one; the hardware's highest (RP0) before the
    # limit the user may have set.
    return gpu("i915", mhz("gt_act_freq_mhz", "gt_cur_freq_mhz"),
               mhz("gt_RP0_freq_mhz", "gt_max_freq_mhz"),
               hwmon_value(card, "temp1_input", 1e-3), hwmon_value(card, "power1_input", 1e-6))


def read_state(environ=None):
    """The machine's state now: the STATE object of job.json's machine_state."""
    environ = os.environ if environ is None else environ
    root = environ.get(ROOT_VARIABLE) or "/"
    cpus = online_cpus(root)
    governor, mhz, max_mhz = cpu_frequency(root, cpus)
    return {"load_1min": load_1min(root), "cpus": len(cpus) if cpus else None,
            "cpu_governor": governor, "cpu_mhz": mhz, "cpu_max_mhz": max_mhz,
            "temperature_c": hottest_zone_c(root),
            "gpu": nvidia_state(environ) or amdgpu_state(root) or i915_state(root)}
