#!/usr/bin/env python3
"""The reach report's reader over gcov documents of two small units: what
counts as one function, which files count, and which folder they fall in.
argv[1]: tools/reach/reach.py."""

import json
import os
import re
import subprocess
import sys
import tempfile
import unittest

REACH = sys.argv.pop(1) if len(sys.argv) > 1 else None


def fn(name, line, count, column=5, demangled=None):
    return {"name": name, "demangled_name": demangled or name, "start_line": line, "start_column": column,
            "end_line": line + 3, "end_column": 1, "blocks": 2, "blocks_executed": 2 if count else 0,
            "execution_count": count}


class ReachReader(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.src = self.tmp.name
        for rel in ("game/screens/menu.cpp", "game/city/grid.cpp", "engine/base/str.h", "engine/base/os/file.cpp",
                    "lua/vm.cpp", "tests/game/menu_test.cpp", "tools/skvluac/main.cpp",
                    "build-cov/generated/skv_version.h"):
            os.makedirs(os.path.join(self.src, os.path.dirname(rel)), exist_ok=True)
            open(os.path.join(self.src, rel), "w").close()
        # The build's staged include folder links to the header.
        stage = os.path.join(self.src, "build-cov/stage/skv_base/engine/base")
        os.makedirs(stage)
        os.symlink(os.path.join(self.src, "engine/base/str.h"), os.path.join(stage, "str.h"))

    def tearDown(self):
        self.tmp.cleanup()

    def run_reader(self, docs):
        path = os.path.join(self.src, "docs.json")
        with open(path, "w") as f:
            for doc in docs:
                f.write(json.dumps(doc) + "\n")
        out = os.path.join(self.src, "report.md")
        res = subprocess.run([sys.executable, REACH, "report", "--source-dir", self.src, "--gcov-json", path, "--out", out],
                             capture_output=True, text=True)
        self.assertEqual(res.returncode, 0, res.stderr)
        with open(out) as f:
            return res.stdout, f.read()

    def row(self, table, folder):
        m = re.search(r"^\| %s \| (\d+) \| (\d+) \| (\S+) \|$" % re.escape(folder), table, re.M)
        self.assertIsNotNone(m, "no row of %s in:\n%s" % (folder, table))
        return int(m.group(1)), int(m.group(2)), m.group(3)

    def test_one_function_per_definition_and_only_the_programs_files(self):
        staged = os.path.join(self.src, "build-cov/stage/skv_base/engine/base/str.h")
        real = os.path.join(self.src, "engine/base/str.h")
        unit_a = {"current_working_directory": self.src, "files": [
            # Seen through the staged link; int's copy ran here.
            {"file": staged, "functions": [
                fn("_Z4TrimIiEvT_", 10, 3, demangled="void Trim<int>(int)"),
                fn("_ZN3StrC2Ev", 20, 0, demangled="Str::Str()"),
                fn("_ZN3StrC1Ev", 20, 1, demangled="Str::Str()"),
                fn("_ZN3StrD0Ev", 30, 0, demangled="Str::~Str()")]},
            {"file": os.path.join(self.src, "game/screens/menu.cpp"), "functions": [
                fn("_ZN4Menu4OpenEv", 5, 1, demangled="Menu::Open()"),
                fn("_ZN4Menu5CloseEv", 9, 0, demangled="Menu::Close()"),
                # Two lambdas on one line are two functions.
                fn("_ZZN4Menu4OpenEvENKUlvE_clEv", 12, 1, column=10),
                fn("_ZZN4Menu4OpenEvENKUlvE0_clEv", 12, 0, column=30, demangled="Menu::Open()::{lambda()#2}"),
                fn("_GLOBAL__sub_I_unity_0_cxx.cxx", 40, 1),
                fn("_Z41__static_initialization_and_destruction_0ii", 40, 1)]},
            {"file": "/usr/include/c++/12/bits/basic_string.h", "functions": [fn("_ZNSt6stringC2Ev", 100, 0)]},
            {"file": os.path.join(self.src, "build-cov/generated/skv_version.h"),
             "functions": [fn("_Z7Versionv", 3, 0)]},
        ]}
        # Another unit: the header by its real path, double's copy and the
        # destructor never ran there; a test file and a tool's file.
        unit_b = {"current_working_directory": self.src, "files": [
            {"file": real, "functions": [
                fn("_Z4TrimIdEvT_", 10, 0, demangled="void Trim<double>(double)"),
                fn("_ZN3StrD0Ev", 30, 0, demangled="Str::~Str()"),
                fn("_ZN3StrD1Ev", 30, 0, demangled="Str::~Str()")]},
            {"file": os.path.join(self.src, "engine/base/os/file.cpp"), "functions": [
                fn("_Z4Openv", 4, 2, demangled="Open()")]},
            {"file": os.path.join(self.src, "lua/vm.cpp"), "functions": [
                fn("_Z7Executev", 50, 0, demangled="Execute()")]},
            {"file": os.path.join(self.src, "tests/game/menu_test.cpp"), "functions": [fn("_Z4testv", 1, 1)]},
            {"file": os.path.join(self.src, "tools/skvluac/main.cpp"), "functions": [fn("main", 1, 1)]},
        ]}
        table, report = self.run_reader([unit_a, unit_b])
        # Trim (run), Str::Str() (run), Str::~Str() (not run), Open() (run).
        self.assertEqual(self.row(table, "engine/base"), (3, 4, "75%"))
        self.assertEqual(self.row(table, "game/screens"), (2, 4, "50%"))
        self.assertEqual(self.row(table, "lua/"), (0, 1, "0%"))
        self.assertEqual(self.row(table, "**game/ (all)**"), (2, 4, "50%"))
        self.assertEqual(self.row(table, "**all four**"), (5, 9, "56%"))
        self.assertNotIn("tests", table)
        self.assertNotIn("tools", table)
        self.assertNotIn("game/city", table, "a folder with no function built has no row")
        not_run = report.split("## Functions not run", 1)[1]
        for line in ("- `Str::~Str()` engine/base/str.h:30", "- `Menu::Close()` game/screens/menu.cpp:9",
                     "- `Menu::Open()::{lambda()#2}` game/screens/menu.cpp:12", "- `Execute()` lua/vm.cpp:50"):
            self.assertIn(line, not_run)
        self.assertEqual(not_run.count("Str::~Str()"), 1)
        for name in ("Trim", "Str::Str()", "Menu::Open()`", "Version", "basic_string", "static_initialization"):
            self.assertNotIn(name, not_run)


if __name__ == "__main__":
    unittest.main()
