#!/usr/bin/env python3
"""Writes the bundled example scene: a small room with a table and four
instanced chairs, a textured wood material, a light and a camera."""
import json
import math
import os
import struct

here = os.path.dirname(os.path.abspath(__file__))


def box(sx, sy, sz):
    """A box from (0,0,0) to (sx,sy,sz) centred on x and y, one smoothing
    group per side, with texture coordinates."""
    hx, hy = sx / 2, sy / 2
    v = [[-hx, -hy, 0], [hx, -hy, 0], [hx, hy, 0], [-hx, hy, 0],
         [-hx, -hy, sz], [hx, -hy, sz], [hx, hy, sz], [-hx, hy, sz]]
    quads = [(0, 3, 2, 1, 1), (4, 5, 6, 7, 2), (0, 1, 5, 4, 4),
             (1, 2, 6, 5, 8), (2, 3, 7, 6, 16), (3, 0, 4, 7, 32)]
    faces, tfaces = [], []
    for a, b, c, d, sm in quads:
        faces.append({"v": [a, b, c], "smooth": sm})
        faces.append({"v": [a, c, d], "smooth": sm})
        tfaces += [[0, 1, 2], [0, 2, 3]]
    tverts = [[0, 0], [1, 0], [1, 1], [0, 1]]
    return {"vertices": v, "faces": faces, "tverts": tverts, "tfaces": tfaces}


def translate(x, y, z):
    return [[1, 0, 0], [0, 1, 0], [0, 0, 1], [x, y, z]]


def rotate_z(degrees, x, y, z):
    a = math.radians(degrees)
    c, s = round(math.cos(a), 6), round(math.sin(a), 6)
    return [[c, s, 0], [-s, c, 0], [0, 0, 1], [x, y, z]]


def chair(name, degrees, x, y):
    a = math.radians(degrees)
    # The back stands at the rear edge of the seat, turned with the chair.
    bx, by = x + 0.2 * math.sin(a), y - 0.2 * math.cos(a)
    return {
        "name": name, "transform": rotate_z(degrees, x, y, 0),
        "userProps": {"QVXPart": name},
        "children": [
            {"name": name + "_Seat", "object": "seat", "material": "fabric",
             "transform": rotate_z(degrees, x, y, 0.45)},
            {"name": name + "_Back", "object": "back", "material": "fabric",
             "transform": rotate_z(degrees, round(bx, 6), round(by, 6), 0.5)},
        ],
    }


scene = {
    "file": "living-room.max",
    "units": {"type": 5, "multiplier": 1.0},
    "objects": {
        "floor": {"kind": "mesh", "mesh": box(6, 5, 0.05)},
        "tabletop": {"kind": "mesh", "mesh": box(1.6, 0.9, 0.04)},
        "leg": {"kind": "mesh", "mesh": box(0.06, 0.06, 0.72)},
        "seat": {"kind": "mesh", "mesh": box(0.45, 0.45, 0.05)},
        "back": {"kind": "mesh", "mesh": box(0.45, 0.04, 0.45)},
        "lamp": {"kind": "light"},
        "view": {"kind": "camera"},
    },
    "materials": {
        "wood": {"class": "standard", "ambient": [0.2, 0.15, 0.1], "diffuse": [0.6, 0.4, 0.2],
                 "specular": [0.9, 0.9, 0.9], "glossiness": 0.3, "specularLevel": 0.4,
                 "maps": {"diffuse": {"type": "bitmap", "file": "textures/wood.tga",
                                      "enabled": True, "amount": 1.0}}},
        "fabric": {"class": "standard", "diffuse": [0.2, 0.3, 0.6], "glossiness": 0.1},
    },
    "nodes": [
        {"name": "Floor", "object": "floor", "wireColor": [120, 120, 120]},
        {"name": "Table", "object": "tabletop", "material": "wood",
         "transform": translate(0, 0, 0.72),
         "children": [
             {"name": "Leg", "object": "leg", "material": "wood",
              "transform": translate(x, y, 0)}
             for x, y in ((-0.74, -0.39), (0.74, -0.39), (0.74, 0.39), (-0.74, 0.39))
         ]},
        chair("Chair", 0, 0, -0.8),
        chair("Chair", 180, 0, 0.8),
        chair("Chair", 90, -1.1, 0),
        chair("Chair", -90, 1.1, 0),
        {"name": "Lamp", "object": "lamp", "transform": translate(0, 0, 2.4)},
        {"name": "View", "object": "view", "transform": translate(3, -3, 1.6)},
    ],
}


def write_tga(path, size=16):
    """An uncompressed 24-bit wood-coloured stripe pattern."""
    header = struct.pack("<BBBHHBHHHHBB", 0, 0, 2, 0, 0, 0, 0, 0, size, size, 24, 0)
    pixels = bytearray()
    for y in range(size):
        for x in range(size):
            shade = 140 + 40 * ((x // 2 + y // 5) % 2)
            pixels += bytes((shade // 3, shade // 2, shade))  # blue, green, red
    with open(path, "wb") as f:
        f.write(header + pixels)


with open(os.path.join(here, "living-room.json"), "w") as f:
    json.dump(scene, f, indent=1)
    f.write("\n")
write_tga(os.path.join(here, "textures", "wood.tga"))
