#!/usr/bin/python3
"""Writes the dining-table example model: a glTF 2.0 file (dining-table.gltf)
with its binary buffer (dining-table.bin) and a wood texture (wood.png).

A table of a top and four legs that share one mesh, and four chairs that
share one mesh of two primitives (a wood frame and a cushion). glTF is
y-up and in metres. The table and every chair carry the user property
QVXPart (glTF extras), so each becomes a part in single-object mode.

Needs python3-png (Debian)."""
import json
import math
import os
import struct

import png

here = os.path.dirname(os.path.abspath(__file__))


class Buffer:
    """The binary buffer with its views and accessors."""

    def __init__(self):
        self.data = bytearray()
        self.views = []
        self.accessors = []

    def add(self, fmt, values, kind, component, count, minmax=None, target=None):
        while len(self.data) % 4:
            self.data.append(0)
        offset = len(self.data)
        self.data += struct.pack("<%d%s" % (len(values), fmt), *values)
        view = {"buffer": 0, "byteOffset": offset, "byteLength": len(self.data) - offset}
        if target:
            view["target"] = target
        self.views.append(view)
        accessor = {"bufferView": len(self.views) - 1, "componentType": component,
                    "count": count, "type": kind}
        if minmax:
            accessor["min"], accessor["max"] = minmax
        self.accessors.append(accessor)
        return len(self.accessors) - 1


def box(cx, cy, cz, sx, sy, sz, uv_scale=1.0):
    """A box centred at (cx, cy, cz): 24 vertices (flat sides), 36 indices."""
    hx, hy, hz = sx / 2, sy / 2, sz / 2
    sides = [  # normal, two axes spanning the side
        ((1, 0, 0), (0, 0, -1), (0, 1, 0)), ((-1, 0, 0), (0, 0, 1), (0, 1, 0)),
        ((0, 1, 0), (1, 0, 0), (0, 0, -1)), ((0, -1, 0), (1, 0, 0), (0, 0, 1)),
        ((0, 0, 1), (1, 0, 0), (0, 1, 0)), ((0, 0, -1), (-1, 0, 0), (0, 1, 0)),
    ]
    pos, nrm, uv, idx = [], [], [], []
    half = (hx, hy, hz)
    for n, u, v in sides:
        base = len(pos) // 3
        for a, b in ((-1, -1), (1, -1), (1, 1), (-1, 1)):
            p = [n[i] * half[i] + a * u[i] * half[i] + b * v[i] * half[i] for i in range(3)]
            pos += [cx + p[0], cy + p[1], cz + p[2]]
            nrm += list(n)
            uv += [(a + 1) / 2 * uv_scale, (1 - b) / 2 * uv_scale]
        idx += [base, base + 1, base + 2, base, base + 2, base + 3]
    return pos, nrm, uv, idx


def merge(*boxes):
    pos, nrm, uv, idx = [], [], [], []
    for p, n, t, i in boxes:
        base = len(pos) // 3
        pos += p
        nrm += n
        uv += t
        idx += [base + k for k in i]
    return pos, nrm, uv, idx


def primitive(buf, geometry, material):
    pos, nrm, uv, idx = geometry
    count = len(pos) // 3
    lo = [min(pos[i::3]) for i in range(3)]
    hi = [max(pos[i::3]) for i in range(3)]
    attributes = {
        "POSITION": buf.add("f", pos, "VEC3", 5126, count, (lo, hi), 34962),
        "NORMAL": buf.add("f", nrm, "VEC3", 5126, count, None, 34962),
        "TEXCOORD_0": buf.add("f", uv, "VEC2", 5126, count, None, 34962),
    }
    indices = buf.add("H", idx, "SCALAR", 5123, len(idx), None, 34963)
    return {"attributes": attributes, "indices": indices, "material": material}


def yaw(angle):
    """The quaternion of a turn about the up axis (y)."""
    return [0, math.sin(angle / 2), 0, math.cos(angle / 2)]


def write_texture(path):
    """A 64 by 64 wood grain: brown stripes along u."""
    rows = []
    for y in range(64):
        row = []
        for x in range(64):
            grain = 0.5 + 0.5 * math.sin(x * 0.6 + math.sin(y * 0.15) * 2.0)
            row += [int(120 + 60 * grain), int(75 + 35 * grain), int(40 + 15 * grain)]
        rows.append(row)
    with open(path, "wb") as f:
        png.Writer(64, 64, greyscale=False).write(f, rows)


def main():
    buf = Buffer()
    top = primitive(buf, box(0, 0.735, 0, 1.6, 0.05, 0.9, 2.0), 0)
    leg = primitive(buf, box(0, 0.355, 0, 0.07, 0.71, 0.07), 0)
    frame = primitive(buf, merge(
        box(0, 0.44, 0, 0.44, 0.04, 0.44),            # seat
        box(0, 0.70, -0.2, 0.44, 0.48, 0.04),         # back
        box(-0.19, 0.21, -0.19, 0.04, 0.42, 0.04),    # legs
        box(0.19, 0.21, -0.19, 0.04, 0.42, 0.04),
        box(-0.19, 0.21, 0.19, 0.04, 0.42, 0.04),
        box(0.19, 0.21, 0.19, 0.04, 0.42, 0.04)), 0)
    cushion = primitive(buf, box(0, 0.475, 0.01, 0.40, 0.03, 0.40), 1)

    nodes = [
        {"name": "Table", "children": [1, 2, 3, 4, 5], "extras": {"QVXPart": "Table"}},
        {"name": "TableTop", "mesh": 0},
    ]
    for i, (x, z) in enumerate([(-0.72, -0.38), (0.72, -0.38), (-0.72, 0.38), (0.72, 0.38)]):
        nodes.append({"name": "Leg%d" % (i + 1), "mesh": 1, "translation": [x, 0, z]})
    chairs = []
    for i, (x, z, angle) in enumerate([(-0.4, -0.75, 0), (0.4, -0.75, 0),
                                       (-0.4, 0.75, math.pi), (0.4, 0.75, math.pi)]):
        chairs.append(len(nodes))
        nodes.append({"name": "Chair%d" % (i + 1), "mesh": 2, "translation": [x, 0, z],
                      "rotation": yaw(angle), "extras": {"QVXPart": "Chair"}})
    nodes.append({"name": "Chairs", "children": chairs})

    gltf = {
        "asset": {"version": "2.0", "generator": "make_dining_table.py"},
        "scene": 0,
        "scenes": [{"name": "DiningRoom", "nodes": [0, len(nodes) - 1]}],
        "nodes": nodes,
        "meshes": [
            {"name": "top", "primitives": [top]},
            {"name": "leg", "primitives": [leg]},
            {"name": "chair", "primitives": [frame, cushion]},
        ],
        "materials": [
            {"name": "Oak", "pbrMetallicRoughness": {
                "baseColorTexture": {"index": 0}, "metallicFactor": 0.0, "roughnessFactor": 0.6}},
            {"name": "Fabric", "pbrMetallicRoughness": {
                "baseColorFactor": [0.55, 0.12, 0.1, 1.0], "metallicFactor": 0.0, "roughnessFactor": 1.0}},
        ],
        "textures": [{"source": 0}],
        "images": [{"uri": "wood.png"}],
        "buffers": [{"uri": "dining-table.bin", "byteLength": len(buf.data)}],
        "bufferViews": buf.views,
        "accessors": buf.accessors,
    }
    with open(os.path.join(here, "dining-table.bin"), "wb") as f:
        f.write(buf.data)
    with open(os.path.join(here, "dining-table.gltf"), "w") as f:
        json.dump(gltf, f, indent=1)
        f.write("\n")
    write_texture(os.path.join(here, "wood.png"))


if __name__ == "__main__":
    main()
