#!/usr/bin/env python3
"""The include check on small trees: what it must find and what it must pass."""

import sys
import tempfile
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).parent))
sys.dont_write_bytecode = True
from script_options import answer_help_and_version  # noqa: E402
from check_includes import check  # noqa: E402


class IncludeCheckTest(unittest.TestCase):
    def faults(self, files, generated=None, order=()):
        with tempfile.TemporaryDirectory() as root, tempfile.TemporaryDirectory() as built:
            for folder, tree in ((root, files), (built, generated or {})):
                for name, text in tree.items():
                    path = Path(folder, name)
                    path.parent.mkdir(parents=True, exist_ok=True)
                    path.write_text(text)
            return check([root, built], [] if order else ["a", "b"], order)

    def test_includes_one_way_pass(self):
        self.assertEqual(self.faults({
            "a/x.h": '#include "b/y.h"\n',
            "a/x.cpp": '#include "a/x.h"\n#include "b/y.h"\n',
            "b/y.h": "#include <cstdint>\n",
            "b/y.cpp": '#include "b/y.h"\n#include "generated/table.h"\n',
        }), [])

    def test_two_headers_that_include_each_other_are_a_cycle(self):
        self.assertEqual(self.faults({
            "a/x.h": '#include "b/y.h"\n',
            "b/y.h": '#include "a/x.h"\n',
        }), ["include cycle: a/x <-> b/y"])

    def test_a_cpp_that_includes_back_its_headers_includer_is_a_cycle(self):
        self.assertEqual(self.faults({
            "a/x.h": '#include "b/y.h"\n',
            "b/y.h": "\n",
            "b/y.cpp": '#include "b/y.h"\n#include "a/x.h"\n',
        }), ["include cycle: a/x <-> b/y"])

    def test_a_cycle_through_a_generated_header_is_found(self):
        self.assertEqual(self.faults({
            "a/x.h": '#include "b/made.h"\n',
            "b/y.h": '#include "a/x.h"\n',
        }, generated={"b/made.h": '#include "b/y.h"\n'}), ["include cycle: a/x <-> b/made <-> b/y"])

    def test_an_include_without_its_folder_is_named_and_still_followed(self):
        self.assertEqual(self.faults({
            "a/x.h": '#include "y.h"\n',
            "a/y.h": '#include "a/x.h"\n',
        }), ['a/x.h: "y.h" has no folder', "include cycle: a/x <-> a/y"])


    def test_includes_down_the_order_and_within_a_folder_pass(self):
        self.assertEqual(self.faults({
            "low/x.h": '#include "low/y.h"\n#include <cstdint>\n',
            "low/y.h": "\n",
            "mid/m.cpp": '#include "mid/m.h"\n#include "low/x.h"\n#include "other/z.h"\n',
            "mid/m.h": "\n",
            "top/t.cpp": '#include "mid/m.h"\n#include "low/made.h"\n',
        }, generated={"low/made.h": '#include "low/y.h"\n'}, order=["low", "mid", "top"]), [])

    def test_an_include_up_the_order_is_named_with_its_line(self):
        self.assertEqual(self.faults({
            "low/x.cpp": '#include "low/x.h"\n\n#include "top/t.h"\n',
            "low/x.h": "\n",
            "mid/m.h": '#include "low/x.h"\n#include "top/t.h"\n',
            "top/t.h": "\n",
        }, order=["low", "mid", "top"]), [
            'low/x.cpp:3: "top/t.h" goes up the folder order low < mid < top: low/ includes only low/',
            'mid/m.h:2: "top/t.h" goes up the folder order low < mid < top: mid/ includes only low/, mid/',
        ])

    def test_a_generated_header_that_includes_up_the_order_is_named(self):
        self.assertEqual(self.faults({
            "top/t.h": "\n",
        }, generated={"low/made.h": '#include "top/t.h"\n'}, order=["low", "top"]), [
            'low/made.h:1: "top/t.h" goes up the folder order low < top: low/ includes only low/',
        ])

    def test_an_include_up_the_order_that_also_closes_a_cycle_is_both(self):
        self.assertEqual(self.faults({
            "low/x.h": '#include "top/t.h"\n',
            "top/t.h": '#include "low/x.h"\n',
        }, order=["low", "top"]), [
            'low/x.h:1: "top/t.h" goes up the folder order low < top: low/ includes only low/',
            "include cycle: low/x <-> top/t",
        ])


if __name__ == "__main__":
    answer_help_and_version(sys.argv, __doc__)
    unittest.main()
