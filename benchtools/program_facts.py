"""The programs' facts for the tools around them: the texts of the console and the results files,
how the programs write numbers, the results files' names, and the windows' titles and places.

The programs hold each of these once, in C++ (harness/line_texts.h, harness/report_text.cpp,
harness/window_geometry.h, each program's description and texts header); the CTest test
program_facts checks that this module says the same, so that the two cannot drift apart.
Python 3 standard library only.
"""

import re

PROGRAMS = ("shardfall", "lanternis")

BANNER = {
    "shardfall": "Velmora :: Parvolent Benchmark Graphics Shardfall for Windows on Mac Mx system "
                 "2023.03.06.",
    "lanternis": "Velmora :: Parvolent Benchmark Graphics Lanternis for Windows on Mac Mx system "
                 "2023.03.06.",
}
COPYRIGHT = "Copyright (C) 2023 Velmora. All rights reserved."
SUPPORT = "For Support: support@velmora.example.com"
INITIALIZING = "Initializing . . ."
TOO_MANY_PROCESSES = "The number of threads has reached the limits, the program terminates."
# The most processes a job may have (the harness's MaxRanks); more are refused at start-up.
MAX_RANKS = 4096
KEY_HELP = {
    "shardfall": ["Press Key R or Press Mouse Left button to Animate.",
                  "Press Key C to Animate Manually.",
                  "Press Key P or Press Mouse Right button to Pause.",
                  "Press Key Esc to Exit."],
    "lanternis": ["Press Key R or Press Mouse Left button to Animate.",
                  "Press Key C to Animate Manually.",
                  "Press Key P or Press Mouse Right button for Pause.",
                  "Press Key Esc for exit."],
}
# The key help drawn over the scene (lanternis's differs from its console's).
_OVERLAY_HELP = ("\nPress Key R or Press Mouse Left button to Animate.\nPress Key C to Animate "
                 "Manually.\nPress Key P or Press Mouse Right button to Pause.\nPress Key Esc to ")
OVERLAY = {"shardfall": _OVERLAY_HELP + "Exit.\n", "lanternis": _OVERLAY_HELP + "exit.\n"}
LIMIT_LINE = "It reaches limits, the program terminates."
RESULTS_AT = "Results have been saved in a file and you can find it at: "

# shardfall's number buffer cache: the variable that sets its folder ("off" switches it off),
# and the one that names the file where the program writes where its buffer came from, one of
# BUFFER_SOURCES.
CACHE_PATH_VARIABLE = "SHARDFALL_CACHE_PATH"
BUFFER_SOURCE_VARIABLE = "SHARDFALL_BUFFER_SOURCE_PATH"
BUFFER_SOURCES = ("cache", "fill")

# Every window rank's window: WINDOW_SIZE pixels square, WINDOW_STRIDE pixels further right and
# down per rank, titled "<name> Thread: <rank>".
WINDOW_SIZE = 1440
WINDOW_STRIDE = 100
WINDOW_NAME = {"shardfall": "OPENGL Shardfall", "lanternis": "OPENGL Lanternis"}

# The report lines of one number, as (text before it, text after it).
ANGLES = ("It was: ", " Angles/sec.")
TOTAL_TIME = ("Total running time:  ", " Secs. @ window: ")  # followed by the rank
AVERAGE_ANGLES = ("Average Angles/Sec: ", " Angles/Sec.")
# A frame block: its head line "window: <rank> @ <host>", then these, named by what they carry.
WINDOW_LINE = ("window: ", " @ ")
FRAME_LINES = {
    "shardfall": [("triangles", ("It drew ", " Triangles.")),
                  ("time", ("It spent: ", " Secs. ")),
                  ("angles", ANGLES),
                  ("rate", ("It was: ", " Triangles/sec."))],
    "lanternis": [("time", ("The system spent: ", " Secs. ")),
                  ("angles", ANGLES),
                  ("rate", ("It was: ", " Vertex/sec."))],
}
AVERAGE_RATE = {"shardfall": ("Average Triangles/Sec: ", " Triangles/Sec."),
                "lanternis": ("Average Vertex/Sec: ", " Vertex/Sec.")}
# "Window <rank>@ <host> spent: <seconds> Secs to Initialize."
INITIALIZATION = ("Window ", "@ ", " spent: ", " Secs to Initialize.")

# "<prefix> @ <rank> of <host> @ <local date and time, strftime format>"
RESULTS_PREFIX = {"shardfall": "results_shardfall_windows_mac_mx",
                  "lanternis": "results_lanternis_windows_mac_mx"}
RESULTS_NAME = (" @ ", " of ", " @ ")
RESULTS_DATE_FORMAT = "local date %Y.%m.%d time %H.%M.%S.txt"


def printed(value):
    """A number as the programs write it: integers in decimal, doubles as the streams do by
    default (6 significant digits, general notation)."""
    return str(value) if isinstance(value, int) else "%g" % value


def filled(text, value):
    return text[0] + printed(value) + text[1]


def announcer_lines(program):
    """Process 0's whole console."""
    lines = ["", BANNER[program], COPYRIGHT, SUPPORT, "", "", "", ""] + KEY_HELP[program] + [
        "", "", INITIALIZING]
    if program == "lanternis":
        lines.append("")
    return lines


def too_many_processes_lines(program):
    return ["", BANNER[program], COPYRIGHT, SUPPORT, "", TOO_MANY_PROCESSES, ""]


def results_file_start(program):
    """The lines a results file begins with, before the initialisation line."""
    return [BANNER[program], ""] + ([""] if program == "shardfall" else [])


def window_title(program, rank):
    return f"{WINDOW_NAME[program]} Thread: {rank}"


def window_extent(rank):
    """The screen width and height that rank's window needs at its place."""
    return WINDOW_STRIDE * rank + WINDOW_SIZE


def initialization_line(rank, host, seconds):
    start, at, spent, end = INITIALIZATION
    return f"{start}{rank}{at}{host}{spent}{printed(seconds)}{end}"


def initialization_pattern(rank=None):
    """The initialisation line of a rank (any rank when None); groups rank, host and seconds."""
    start, at, spent, end = (re.escape(text) for text in INITIALIZATION)
    rank_pattern = r"\d+" if rank is None else str(rank)
    return re.compile(rf"{start}(?P<rank>{rank_pattern}){at}(?P<host>.*){spent}(?P<seconds>\S+)"
                      rf"{end}")


def window_line(rank, host):
    return f"{WINDOW_LINE[0]}{rank}{WINDOW_LINE[1]}{host}"


def frame_block(program, rank, host, values):
    """A frame block's lines, without its empty line; values maps FRAME_LINES' names to
    numbers."""
    return [window_line(rank, host)] + [filled(text, values[name])
                                        for name, text in FRAME_LINES[program]]


def block_patterns(program):
    """The lines of a frame block after its head line, as patterns with a group per number."""
    patterns = []
    for name, (prefix, suffix) in FRAME_LINES[program]:
        number = r"\d+" if name == "triangles" else r"\S+"
        patterns.append(f"{re.escape(prefix)}(?P<{name}>{number}){re.escape(suffix)}")
    return patterns


def is_block_end(program, line):
    """Whether line is the last line of one of program's frame blocks."""
    prefix, suffix = FRAME_LINES[program][-1][1]
    return line.startswith(prefix) and line.endswith(suffix)


def summary_lines(program, rank, total_time, average_angles, average_rate):
    """The summary's lines, with the empty line that ends it."""
    return [filled(TOTAL_TIME, total_time) + str(rank), filled(AVERAGE_ANGLES, average_angles),
            filled(AVERAGE_RATE[program], average_rate), ""]


def summary_patterns(program, rank):
    """The summary's lines as patterns, with the empty line that ends it."""
    def pattern(text):
        return re.escape(text[0]) + r"\S+" + re.escape(text[1])
    return [pattern(TOTAL_TIME) + str(rank), pattern(AVERAGE_ANGLES),
            pattern(AVERAGE_RATE[program]), ""]


def results_file_name(program, rank, host, when):
    """The name of rank's results file, opened at when (a datetime, local time)."""
    rank_at, of, date_at = RESULTS_NAME
    return (f"{RESULTS_PREFIX[program]}{rank_at}{rank}{of}{host}{date_at}"
            f"{when.strftime(RESULTS_DATE_FORMAT)}")


def results_file_glob(program, rank="*"):
    """A glob pattern for rank's results files (every rank's by default)."""
    rank_at, of, _ = RESULTS_NAME
    return f"{RESULTS_PREFIX[program]}{rank_at}{rank}{of}*"
