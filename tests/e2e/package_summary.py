#!/usr/bin/python3
"""Summarises a package with readers this project did not write (zipfile,
ElementTree): one line per fact, for the model end-to-end tests.

    entry NAME                  every file in the archive
    geometries N / templates N  elements under library
    instances N                 instances in the design
    template NAME               names of the templates
    texture FILE                files of the texture elements
    missing FILE                a file that content.xml names but the archive lacks
"""
import sys
import xml.etree.ElementTree as ET
import zipfile

with zipfile.ZipFile(sys.argv[1]) as z:
    if z.testzip() is not None:
        print("corrupt")
    names = z.namelist()
    root = ET.fromstring(z.read("content.xml"))
for n in sorted(names):
    print("entry", n)
library = root.find("library")
print("geometries", len(library.find("geometries").findall("geometry")))
templates = library.find("templates").findall("template")
print("templates", len(templates))
for t in templates:
    print("template", t.get("name"))
print("instances", len(root.find("design").findall("instance")))
for t in library.find("textures").findall("texture"):
    print("texture", t.get("file"))
for e in root.iter():
    if e.get("file") and e.get("file") not in names:
        print("missing", e.get("file"))
