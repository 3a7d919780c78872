"""The runnable examples of README.md and docs/*.md give the output the documents show.

A runnable example is a fenced block with the info string `console`: each line starting with
`$ ` is a command, the lines after it its expected output (its standard output, then its
standard error; a status other than 0 as a last line `[exit status N]`). The commands run through bash
in the repository's root with the build's benchreport first on PATH (BENCHREPORT names it).
docs/development.md tells writers the same."""

import difflib
import os
import re
import subprocess
import tempfile
import unittest
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
DOCUMENTS = [ROOT / "README.md", *sorted((ROOT / "docs").glob("*.md"))]
FENCE = re.compile(r"^(`{3,}|~{3,})\s*(\S*)")
PROMPT = "$ "


def runnable_examples(path):
    """(line of the command, command, expected output lines) for each command of each `console`
    block; a block shown inside a longer fence is text, not an example."""
    lines = path.read_text(encoding="utf-8").splitlines()
    examples = []
    closing = None      # the closing fence of the open block, a pattern
    runnable = False
    current = None      # the command whose output the block's lines are
    for number, line in enumerate(lines, start=1):
        if closing is None:
            match = FENCE.match(line)
            if match:
                fence = match.group(1)
                closing = re.compile(rf"^{re.escape(fence[0])}{{{len(fence)},}}\s*$")
                runnable, current = match.group(2) == "console", None
            continue
        if closing.match(line):
            closing = None
        elif runnable and line.startswith(PROMPT):
            current = (number, line[len(PROMPT):], [])
            examples.append(current)
        elif runnable and current is not None:
            current[2].append(line)
    if closing is not None:
        raise ValueError(f"{path}: a fenced block is not closed")
    return examples


def actual_output(command, env):
    result = subprocess.run(["bash", "-c", command], cwd=ROOT, env=env, capture_output=True,
                            text=True, timeout=60)
    lines = result.stdout.splitlines() + result.stderr.splitlines()
    if result.returncode != 0:
        lines.append(f"[exit status {result.returncode}]")
    return lines


def normalised(lines):
    return [line.rstrip() for line in lines]


class DocumentExamples(unittest.TestCase):
    def setUp(self):
        benchreport = os.environ.get("BENCHREPORT")
        if not benchreport or not os.access(benchreport, os.X_OK):
            self.fail("BENCHREPORT must name the built benchreport (CTest sets it)")
        self.env = dict(os.environ, LC_ALL="C.UTF-8",
                        PATH=os.path.dirname(benchreport) + os.pathsep + os.environ["PATH"])

    def test_every_console_example_prints_what_its_document_shows(self):
        count = 0
        for path in DOCUMENTS:
            for line, command, expected in runnable_examples(path):
                count += 1
                where = f"{path.relative_to(ROOT)}:{line}"
                with self.subTest(example=where):
                    actual = actual_output(command, self.env)
                    if normalised(actual) != normalised(expected):
                        diff = difflib.unified_diff(
                            normalised(expected), normalised(actual),
                            fromfile=f"{where} (the document)", tofile=f"$ {command} (actual)",
                            lineterm="")
                        self.fail(f"the example at {where} prints something else; update the "
                                  "document or fix the program:\n" + "\n".join(diff))
        self.assertGreater(count, 0, "no runnable example found in the documents")


class ExampleMarking(unittest.TestCase):
    """The reading of the marking itself, on small documents."""

    def examples_of(self, text):
        with tempfile.TemporaryDirectory() as scratch:
            path = Path(scratch) / "doc.md"
            path.write_text(text, encoding="utf-8")
            return [(command, expected) for _, command, expected in runnable_examples(path)]

    def test_cases(self):
        cases = [
            ("a console block, two commands",
             "```console\n$ a\nout 1\n\n$ b\nout 2\n```\n", [("a", ["out 1", ""]), ("b", ["out 2"])]),
            ("other blocks and indented blocks are not run",
             "```sh\n$ a\n```\n    $ b\n~~~text\n$ c\n~~~\n", []),
            ("a console block shown inside a longer fence is text",
             "````markdown\n```console\n$ a\n```\n````\n", []),
            ("a tilde fence", "~~~console\n$ a\nx\n~~~\n", [("a", ["x"])]),
            ("lines before the first command are not output", "```console\nnote\n$ a\n```\n",
             [("a", [])]),
        ]
        for name, text, expected in cases:
            with self.subTest(name):
                self.assertEqual(self.examples_of(text), expected)

    def test_an_unclosed_block_is_an_error(self):
        with self.assertRaisesRegex(ValueError, "not closed"):
            self.examples_of("```console\n$ a\n")


if __name__ == "__main__":
    unittest.main()
