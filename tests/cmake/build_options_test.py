#!/usr/bin/python3
"""The build's BUILD_TESTING switch, configured for real in a new folder: off,
the build offers the programs a user runs and no test, benchmark or fuzz
target, and CTest knows no test.

    tests/cmake/build_options_test.py [CMAKE [CTEST]]
"""
import os
import re
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
CMAKE = sys.argv[1] if len(sys.argv) > 1 else "cmake"
CTEST = sys.argv[2] if len(sys.argv) > 2 else "ctest"
PROGRAMS = {"qvxhost", "qvx_module", "maxzip", "texsmith", "qvxcheck", "qvx_programs"}


def run(*args):
    result = subprocess.run(args, capture_output=True, text=True, timeout=300)
    assert result.returncode == 0, f"{' '.join(args)}:\n{result.stdout}{result.stderr}"
    return result.stdout


class BuildTestingOff(unittest.TestCase):
    def test_only_the_programs_are_built(self):
        with tempfile.TemporaryDirectory(prefix="qvx-build-options-") as build:
            run(CMAKE, "-S", ROOT, "-B", build, "-G", "Unix Makefiles", "-DBUILD_TESTING=OFF")
            targets = set(re.findall(r"^\.\.\. ([\w.+-]+)$", run(CMAKE, "--build", build, "--target", "help"), re.M))
            self.assertLessEqual(PROGRAMS, targets)
            self.assertEqual(sorted(t for t in targets if re.match(r"(test|bench|fuzz|flawed)_", t)), [])
            self.assertIn("Total Tests: 0", run(CTEST, "--test-dir", build, "-N"))


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
