"""The programs' texts for every end-to-end test, from the tools' module of the programs' facts
(benchtools/program_facts.py), and the checks of the form of their numbers."""

import re

from benchtools.program_facts import (  # noqa: F401  (the tools' own module)
    BANNER, COPYRIGHT, KEY_HELP, LIMIT_LINE, OVERLAY, PROGRAMS, RESULTS_AT, SUPPORT, WINDOW_NAME,
    announcer_lines, block_patterns, summary_patterns, window_title)

# The lines of a frame block after its head line "window: <rank> @ <host>", and the summary
# ({rank} to be filled in).
BLOCK_PATTERNS = {program: block_patterns(program) for program in PROGRAMS}
SUMMARY_PATTERNS = {program: summary_patterns(program, "{rank}") for program in PROGRAMS}


def is_printed_number(text):
    """Whether text is how the streams write a double by default: 6 significant digits,
    general notation."""
    try:
        return format(float(text), ".6g") == text
    except ValueError:
        return False


def printed_number(text):
    """The value of a number that must be written as the streams write a double by default."""
    if not is_printed_number(text):
        raise AssertionError(f"{text!r} is not in 6-digit general notation")
    return float(text)


def block_fields(program, lines):
    """The fields of a frame block's lines after its head line (all of them, or None when a
    line does not match)."""
    fields = {}
    patterns = BLOCK_PATTERNS[program]
    if len(lines) != len(patterns):
        return None
    for pattern, line in zip(patterns, lines):
        match = re.fullmatch(pattern, line)
        if match is None:
            return None
        fields.update(match.groupdict())
    return fields
