#!/usr/bin/env python3
"""The include check on small trees: what it must find and what it must pass."""

import sys
import tempfile
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).parent))
from check_includes import check  # noqa: E402


class IncludeCheckTest(unittest.TestCase):
    def faults(self, files, generated=None):
        with tempfile.TemporaryDirectory() as root, tempfile.TemporaryDirectory() as built:
            for folder, tree in ((root, files), (built, generated or {})):
                for name, text in tree.items():
                    path = Path(folder, name)
                    path.parent.mkdir(parents=True, exist_ok=True)
                    path.write_text(text)
            return check([root, built], ["a", "b"])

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


if __name__ == "__main__":
    unittest.main()
