"""The launcher's assignment of displays to ranks (benchjob --displays): the list's forms, the
node-local rank, and both modes over host-named and plain lists."""

import unittest

from benchtools.display_assignment import assign_display, parse_displays

FOUR_GPUS = ":0.0,:0.1,:0.2,:0.3"
MIXED = "node3=:0.0,node3=:0.1,:0"


class Assignment(unittest.TestCase):
    def test_displays_by_local_rank(self):
        # (list, mode, host, ranks on the node or None, {local rank: display})
        cases = [
            (":5.0,:5.1", "round-robin", "vm", 5,
             {0: ":5.0", 1: ":5.1", 2: ":5.0", 3: ":5.1", 4: ":5.0"}),
            (FOUR_GPUS, "round-robin", "vm", 9,
             {1: ":0.1", 4: ":0.0", 7: ":0.3", 8: ":0.0"}),
            (FOUR_GPUS, "contiguous", "vm", 9,
             {0: ":0.0", 2: ":0.0", 3: ":0.1", 5: ":0.1", 6: ":0.2", 8: ":0.2"}),
            (FOUR_GPUS, "contiguous", "vm", 4, {0: ":0.0", 1: ":0.1", 3: ":0.3"}),
            (FOUR_GPUS, "contiguous", "vm", 17, {4: ":0.0", 5: ":0.1", 16: ":0.3"}),
            # Without the node's rank count, blocks cannot be formed: round-robin.
            (FOUR_GPUS, "contiguous", "vm", None, {5: ":0.1"}),
            # A host's own entries win; other hosts take the entries without a host.
            (MIXED, "round-robin", "node3", 4, {1: ":0.1", 2: ":0.0"}),
            (MIXED, "round-robin", "node3.cluster.example", 4, {1: ":0"}),
            (MIXED, "round-robin", "node4", 4, {1: ":0", 3: ":0"}),
            ("node3.cluster.example=:1.1", "round-robin", "node3", 2, {1: ":1.1"}),
            (MIXED, "contiguous", "node3", 4, {1: ":0.0", 2: ":0.1", 3: ":0.1"}),
            # No entry for this host.
            ("node3=:0.0", "round-robin", "node4", 2, {1: None}),
        ]
        for listed, mode, host, count, expected in cases:
            entries = parse_displays(listed)
            for local, display in expected.items():
                with self.subTest(list=listed, mode=mode, host=host, local=local):
                    self.assertEqual(assign_display(entries, host, local, count, mode), display)

    def test_list_forms(self):
        self.assertEqual(parse_displays(" :0.0 , node3=:1 ,host:2.1"),
                         [(None, ":0.0"), ("node3", ":1"), (None, "host:2.1")])
        for bad in ("", "0", ":0,,:1", "node3=", "=:0", "node3=0.1"):
            with self.subTest(bad=bad), self.assertRaises(ValueError):
                parse_displays(bad)


if __name__ == "__main__":
    unittest.main()
