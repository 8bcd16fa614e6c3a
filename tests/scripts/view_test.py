#!/usr/bin/python3
"""scripts/view as a user runs it: a port it cannot serve on is refused with
one line on standard error, never a traceback."""
import os
import socket
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
VIEW = os.path.join(ROOT, "scripts", "view")


class BadPort(unittest.TestCase):
    def setUp(self):
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        self.package = os.path.join(folder.name, "room.qvx")
        with open(self.package, "wb") as f:
            f.write(b"PK\5\6" + bytes(18))  # an empty zip: the port is refused before it is read

    def view(self, port):
        return subprocess.run([sys.executable, VIEW, "--port", port, self.package], capture_output=True, text=True,
                              stdin=subprocess.DEVNULL, timeout=120)

    def assertOneLine(self, result, status, *words):
        self.assertEqual(result.returncode, status, result.stderr)
        self.assertNotIn("Traceback", result.stderr)
        self.assertEqual(result.stderr.count("\n"), 1, result.stderr)
        self.assertTrue(result.stderr.startswith("view: "), result.stderr)
        for word in words:
            self.assertIn(word, result.stderr)
        self.assertEqual(result.stdout, "")

    def test_a_port_outside_the_range_or_not_a_number(self):
        for port in ("80000", "65536", "-1", "abc", "", "8080.5", "99999999999"):
            with self.subTest(port=port):
                self.assertOneLine(self.view(port), 2, f"--port {port}:", "not a port number")

    def test_a_port_in_use(self):
        with socket.socket() as taken:
            taken.bind(("127.0.0.1", 0))
            taken.listen()
            port = str(taken.getsockname()[1])
            self.assertOneLine(self.view(port), 1, "cannot serve on 127.0.0.1:" + port)


if __name__ == "__main__":
    unittest.main()
