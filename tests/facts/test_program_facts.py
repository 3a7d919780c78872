"""benchtools/program_facts.py against the programs: the lines and figures it gives must be those
that the programs' own functions build (printed by program_facts_dump, named by
$PROGRAM_FACTS_DUMP), and its patterns must match them."""

import datetime
import fnmatch
import json
import os
import re
import subprocess
import unittest

from benchtools import program_facts as facts

# The example figures the dump uses: rank 3 on node7, a frame of 0.05 s at 20 angles/s, six
# frames in 7.5 s; shardfall's frame drew 76 triangles (456 in all), lanternis's 2^24 points.
RANK, HOST, INIT_SECONDS = 3, "node7", 2.71
FRAME = {"shardfall": {"triangles": 76, "time": 0.05, "angles": 20.0, "rate": 1520.0},
         "lanternis": {"time": 0.05, "angles": 20.0, "rate": 16777216 / 0.05}}
AVERAGE_RATE = {"shardfall": 456 / 7.5, "lanternis": 6 * 16777216 / 7.5}
OPENED = datetime.datetime(2023, 3, 6, 14, 5, 9)


def expected_facts():
    expected = {"window_size": facts.WINDOW_SIZE, "window_stride": facts.WINDOW_STRIDE,
                "max_ranks": facts.MAX_RANKS,
                "limit_line": facts.LIMIT_LINE, "results_at": facts.RESULTS_AT,
                "cache_path_variable": facts.CACHE_PATH_VARIABLE,
                "buffer_source_variable": facts.BUFFER_SOURCE_VARIABLE,
                "buffer_sources": list(facts.BUFFER_SOURCES)}
    for program in facts.PROGRAMS:
        expected[program] = {
            "announcer": facts.announcer_lines(program),
            "too_many_processes": facts.too_many_processes_lines(program),
            "results_file_start": facts.results_file_start(program),
            "window_title": facts.window_title(program, 7),
            "overlay": facts.OVERLAY[program],
            "results_file_name": facts.results_file_name(program, RANK, HOST, OPENED),
            "initialization": facts.initialization_line(RANK, HOST, INIT_SECONDS),
            "frame_block": facts.frame_block(program, RANK, HOST, FRAME[program]) + [""],
            "summary": facts.summary_lines(program, RANK, 7.5, 6 / 7.5, AVERAGE_RATE[program]),
        }
    return expected


class ProgramFacts(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        dump = os.environ.get("PROGRAM_FACTS_DUMP")
        if not dump:
            raise unittest.SkipTest("PROGRAM_FACTS_DUMP names no program_facts_dump")
        cls.programs = json.loads(subprocess.run([dump], check=True, capture_output=True,
                                                 text=True, timeout=60).stdout)

    def test_the_module_says_what_the_programs_write(self):
        expected = expected_facts()
        for key, value in expected.items():
            if isinstance(value, dict):
                for fact, text in value.items():
                    with self.subTest(program=key, fact=fact):
                        self.assertEqual(text, self.programs[key][fact])
            else:
                with self.subTest(fact=key):
                    self.assertEqual(value, self.programs[key])

    def test_the_module_reads_what_the_programs_write(self):
        for program in facts.PROGRAMS:
            with self.subTest(program=program):
                written = self.programs[program]
                init = facts.initialization_pattern(RANK).fullmatch(written["initialization"])
                self.assertIsNotNone(init)
                self.assertEqual((init["host"], float(init["seconds"])), (HOST, INIT_SECONDS))
                self.assertIsNone(facts.initialization_pattern(RANK + 1).fullmatch(
                    written["initialization"]))

                block = written["frame_block"]
                self.assertEqual(block[0], facts.window_line(RANK, HOST))
                patterns = facts.block_patterns(program)
                self.assertEqual(len(block), len(patterns) + 2)
                for pattern, line in zip(patterns, block[1:]):
                    self.assertIsNotNone(re.fullmatch(pattern, line), (pattern, line))
                self.assertEqual([facts.is_block_end(program, line) for line in block],
                                 [False] * (len(block) - 2) + [True, False])

                for pattern, line in zip(facts.summary_patterns(program, RANK), written["summary"]):
                    self.assertIsNotNone(re.fullmatch(pattern, line), (pattern, line))
                name = written["results_file_name"]
                self.assertTrue(fnmatch.fnmatchcase(name, facts.results_file_glob(program, RANK)))
                self.assertFalse(fnmatch.fnmatchcase(name, facts.results_file_glob(program, 4)))
                other = facts.PROGRAMS[1 - facts.PROGRAMS.index(program)]
                self.assertFalse(fnmatch.fnmatchcase(name, facts.results_file_glob(other)))


if __name__ == "__main__":
    unittest.main()
