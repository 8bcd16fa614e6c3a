#!/usr/bin/python3
"""scripts/folder-graph on small trees made for the purpose: what it must
let pass and what it must refuse."""
import os
import subprocess
import sys
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))), "scripts",
                      "folder-graph")


def graph(files):
    """The script's status and output over a tree of {path: included paths}."""
    with tempfile.TemporaryDirectory() as root:
        for path, includes in files.items():
            os.makedirs(os.path.dirname(os.path.join(root, path)), exist_ok=True)
            with open(os.path.join(root, path), "w") as f:
                f.write("".join(f'#include "{target}"\n' for target in includes))
        result = subprocess.run([sys.executable, SCRIPT, "--cycles", "--root", root], capture_output=True,
                                text=True, timeout=60)
        return result.returncode, result.stdout


class FolderGraph(unittest.TestCase):
    def test_the_layers_and_one_way_among_the_subsystems_pass(self):
        status, out = graph({
            "qvxhost/main.cpp": ["plugin/plugin.h"],
            "plugin/plugin.cpp": ["export/exporter.h"],
            "export/exporter.cpp": ["content/content.h", "scene/walk.h", "package/packaging.h",
                                    "base/export_log.h", "platform/winapi.h"],
            "content/content.cpp": ["geometry/obj_writer.h", "scene/walk.h", "package/outside_tools.h",
                                    "base/xml.h"],
            "geometry/obj_writer.cpp": ["scene/state.h", "base/work_folder.h", "host/inode.h"],
            "scene/walk.cpp": ["base/file_names.h"],
            "package/packaging.cpp": ["base/work_folder.h", "host/strclass.h"],
            "base/xml.cpp": ["host/strclass.h"],
            "host/inode.cpp": ["platform/winapi.h"],
        })
        self.assertEqual(status, 0, out)
        self.assertIn("no folder cycle", out)
        self.assertIn("no upward include", out)
        self.assertIn("no reserved include", out)

    def test_only_content_builds_the_description(self):
        for folder in ["export", "geometry", "scene", "package", "plugin"]:
            with self.subTest(folder=folder):
                status, out = graph({f"{folder}/a.cpp": ["base/xml.h"], "content/content.cpp": ["base/xml.h"]})
                self.assertEqual(status, 1, out)
                self.assertIn(f"reserved include: {folder} -> base/xml.h    ({folder}/a.cpp)", out)
                self.assertIn("no upward include", out)

    def test_cycles_and_upward_includes_are_refused(self):
        cases = [
            ("a subsystem includes export/", {"scene/walk.cpp": ["export/exporter.h"]}, "scene -> export"),
            ("a subsystem includes plugin/", {"package/packaging.cpp": ["plugin/plugin.h"]}, "package -> plugin"),
            ("the base includes the finishing stage", {"base/work_folder.h": ["package/outside_tools.h"]},
             "base -> package"),
            ("the base includes a subsystem", {"base/xml.cpp": ["scene/walk.h"]}, "base -> scene"),
            ("the SDK includes the base", {"host/inode.cpp": ["base/export_log.h"]}, "host -> base"),
            ("export/ includes plugin/", {"export/exporter.cpp": ["plugin/plugin.h"]}, "export -> plugin"),
            ("the SDK includes the exporter", {"host/inode.cpp": ["content/content.h"]}, "host -> content"),
            ("the SDK includes the host program", {"host/inode.cpp": ["qvxhost/report.h"]}, "host -> qvxhost"),
            ("the module includes the host program", {"plugin/plugin.cpp": ["qvxhost/batch.h"]}, "plugin -> qvxhost"),
            ("a file below plugin/ counts as plugin/", {"export/exporter.cpp": ["plugin/win32/module_main.cpp"]},
             "export -> plugin"),
        ]
        for name, files, edge in cases:
            with self.subTest(case=name):
                status, out = graph(files)
                self.assertEqual(status, 1, out)
                self.assertIn(f"upward include: {edge}", out)
        status, out = graph({"scene/walk.cpp": ["geometry/numbers.h"], "geometry/numbers.cpp": ["scene/walk.h"]})
        self.assertEqual(status, 1, out)
        self.assertIn("cycle among: geometry, scene", out)
        self.assertIn("no upward include", out)


if __name__ == "__main__":
    unittest.main()
