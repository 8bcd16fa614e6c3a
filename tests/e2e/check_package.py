#!/usr/bin/python3
"""Opens a package with readers this project did not write: the zip with
zipfile, content.xml with ElementTree, every OBJ (with its MTL) with Assimp's
command-line tool. Prints one line per problem; exit status 1 if any."""
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET
import zipfile

problems = []
package = sys.argv[1]
with tempfile.TemporaryDirectory() as folder:
    with zipfile.ZipFile(package) as z:
        if z.testzip() is not None:
            problems.append("corrupt zip entry")
        names = set(z.namelist())
        z.extractall(folder)
    root = ET.parse(f"{folder}/content.xml").getroot()
    if root.tag != "project":
        problems.append("top element is " + root.tag)
    files = [e.get("file") for e in root.iter() if e.get("file")]
    for f in files:
        if f not in names:
            problems.append(f"content.xml names {f}, which the package lacks")
    ids = [e.get("id") for e in root.iter() if e.get("id")]
    if len(ids) != len(set(ids)):
        problems.append("ids are not unique")
    for obj in sorted(n for n in names if n.endswith(".obj")):
        info = subprocess.run(["assimp", "info", obj], cwd=folder, capture_output=True, text=True)
        faces = [l for l in info.stdout.splitlines() if l.startswith("Faces:")]
        if info.returncode != 0 or not faces or int(faces[0].split()[1]) == 0:
            problems.append(f"assimp cannot read {obj}: {info.stderr.strip()[:200]}")
        materials = [l for l in info.stdout.splitlines() if l.startswith("Materials:")]
        if not materials or int(materials[0].split()[1]) < 1:
            problems.append(f"{obj}: no material read from its MTL file")
for p in problems:
    print(p)
sys.exit(1 if problems else 0)
