"""What a window rank ran on, for job.json: the GL and GLX renderer facts, the driver version,
the processor, the kernel, the MPI library and the environment variables that steer GL, and the
vsync setting the launcher gives every rank.

Linux; Python 3 standard library, glxinfo (mesa-utils) and ldd.
"""

import ctypes
import os
import platform
import re
import shutil
import subprocess

# The swap waits for vertical blank unless these say otherwise (Mesa; NVIDIA's driver), which
# would cap every rate at the display's refresh rate.
VSYNC_OFF = {"vblank_mode": "0", "__GL_SYNC_TO_VBLANK": "0"}

# Environment variables that change what GL does: Mesa's loader and drivers, NVIDIA's driver
# and its GLX vendor library, llvmpipe, DRI, VirtualGL.
GL_PREFIXES = ("LIBGL_", "__GL_", "__GLX_", "MESA_", "GALLIUM_", "LP_", "DRI_", "VGL_")
GL_NAMES = ("vblank_mode",)

# Renderer names of Mesa's software rasterisers.
SOFTWARE_RENDERERS = ("llvmpipe", "softpipe", "swrast")

GL_STRINGS = {"OpenGL vendor string": "gl_vendor", "OpenGL renderer string": "gl_renderer",
              "OpenGL version string": "gl_version"}


def gl_environment(environ):
    """The GL-steering variables of an environment, by name."""
    return {name: value for name, value in sorted(environ.items())
            if name in GL_NAMES or name.startswith(GL_PREFIXES)}


def program_environment(environ, vsync):
    """The environment the program runs with: vsync off unless vsync (the user's setting)."""
    return dict(environ) if vsync else dict(environ, **VSYNC_OFF)


def screen_of(display):
    """The screen number a display name such as ":1.2" or "host:0" names (0 when none)."""
    match = re.search(r":\d+\.(\d+)$", display or "")
    return int(match.group(1)) if match else 0


def parse_glxinfo(text, screen=0):
    """(GL strings, GLX block) of one screen from `glxinfo -B`, which reports every screen of the
    display: the vendor, renderer and version, and every "name: value" line of the screen's
    block (the extended renderer info's lines as "Extended renderer info (…) Name")."""
    strings = dict.fromkeys(GL_STRINGS.values())
    block = {}
    section = ""
    current = None
    for raw in text.splitlines():
        heading = re.match(r"display: \S+\s+screen: (\d+)$", raw.strip())
        if heading:
            current = int(heading.group(1))
        if current is not None and current != screen:
            continue
        if not raw.strip():
            continue
        name, colon, value = raw.strip().partition(":")
        if not colon:
            continue
        value = value.strip()
        if name in GL_STRINGS:
            strings[GL_STRINGS[name]] = value
        indented = raw.startswith((" ", "\t"))
        if not value:
            section = name if not indented else section
            continue
        key = f"{section} {name}" if indented and section else name
        if not indented:
            section = ""
        block.setdefault(key, value)
    return strings, block


def glxinfo(display, environ):
    """(GL strings, GLX block) of the display, as a program with environ would get them."""
    strings, block = dict.fromkeys(GL_STRINGS.values()), {}
    if not shutil.which("glxinfo"):
        return strings, block
    try:
        result = subprocess.run(["glxinfo", "-B"], env=dict(environ, DISPLAY=display),
                                capture_output=True, text=True, errors="replace",
                                stdin=subprocess.DEVNULL, timeout=30)
    except subprocess.TimeoutExpired:
        return strings, block
    return parse_glxinfo(result.stdout, screen_of(display))


def driver_version(gl_version):
    """NVIDIA's kernel module version when it is loaded, else Mesa's from the GL version."""
    try:
        with open("/proc/driver/nvidia/version") as f:
            first = f.readline()
        match = re.search(r"Kernel Module\s+(\S+)", first)
        if match:
            return f"NVIDIA {match.group(1)}"
    except OSError:
        pass
    match = re.search(r"Mesa (\S+)", gl_version or "")
    return f"Mesa {match.group(1)}" if match else None


def cpu_model():
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                name, _, value = line.partition(":")
                if name.strip() in ("model name", "Model", "cpu model", "Hardware"):
                    return value.strip()
    except OSError:
        pass
    return platform.processor() or platform.machine() or None


def kernel():
    info = os.uname()
    return f"{info.sysname} {info.release}"


def mpi_library(program):
    """The MPI library the program links, as the library names itself before MPI starts
    (MPI_Get_library_version), e.g. "Open MPI v4.1.4" or "MPICH 4.0.2"."""
    try:
        result = subprocess.run(["ldd", program], capture_output=True, text=True,
                                errors="replace", stdin=subprocess.DEVNULL, timeout=60)
    except (OSError, subprocess.TimeoutExpired):
        return None
    match = re.search(r"\s(lib(?:mpi|mpich)\.so\.\d+) => (\S+)", result.stdout)
    if not match:
        return None
    try:
        library = ctypes.CDLL(match.group(2))
        text = ctypes.create_string_buffer(8192)
        length = ctypes.c_int()
        library.MPI_Get_library_version(text, ctypes.byref(length))
    except (OSError, AttributeError):
        return match.group(1)
    return library_version_name(text.value.decode(errors="replace"))


def library_version_name(text):
    """"Open MPI v4.1.4" from Open MPI's long text, "MPICH 4.0.2" from MPICH's."""
    mpich = re.match(r"MPICH Version:\s*(\S+)", text)
    if mpich:
        return f"MPICH {mpich.group(1)}"
    return text.split(",")[0].strip() or None


def is_software(renderer):
    text = (renderer or "").lower()
    return any(name in text for name in SOFTWARE_RENDERERS)


def is_accelerated(renderer):
    """A renderer that is known and is not a software one."""
    return bool(renderer) and not is_software(renderer)


def rank_record(program, display, environ, vsync):
    """The job.json facts of a window rank that runs program on display with environ."""
    strings, block = glxinfo(display, environ)
    return dict(strings, glx=block, driver_version=driver_version(strings["gl_version"]),
                cpu_model=cpu_model(), kernel=kernel(), mpi=mpi_library(program),
                vsync="user" if vsync else "off", gl_environment=gl_environment(environ))
