# Reads glTF files with Blender's own glTF importer and writes what Blender
# made of each as JSON: its objects (name, parent, mesh, custom properties),
# the world bounding box and the triangle count of every mesh object's
# faces as placed in the world (Blender's frame, z up), its meshes with
# their users, its materials (base colour, the image of the base colour) and
# its images (name, size, pixels). Images given with --image are loaded by
# Blender as well, for their pixels.
#
#   blender --background --factory-startup --python tests/tools/gltf/blender_read.py -- \
#       OUT.json [--image FILE]... FILE.glb...
import json
import sys

import bpy
import numpy

# Debian's Blender 3.4 imports glTF with code that still names numpy.bool,
# an alias of bool that numpy 1.24 (Debian 12's) removed.
if "bool" not in numpy.__dict__:
    numpy.bool = bool


def image_record(image):
    # A small image's pixels, RGBA from the bottom row, as floats rounded so
    # that images from two decoders compare.
    width, height = image.size
    record = {"name": image.name, "width": width, "height": height}
    if 0 < width * height <= 4096:
        record["pixels"] = [round(p, 4) for p in image.pixels[:]]
    return record


def base_colour(material):
    # The base colour of a material the importer made: the Principled
    # shader's own colour when nothing feeds it, else the image that does
    # (through whatever nodes the importer put between them).
    for node in material.node_tree.nodes if material.use_nodes else []:
        if node.type != "BSDF_PRINCIPLED":
            continue
        socket = node.inputs["Base Color"]
        alpha = node.inputs["Alpha"].default_value
        if not socket.links:
            return {"colour": list(socket.default_value)[:3] + [alpha], "image": None}
        pending = [link.from_node for link in socket.links]
        while pending:
            n = pending.pop()
            if n.type == "TEX_IMAGE" and n.image:
                return {"colour": None, "image": n.image.name}
            for s in n.inputs:
                pending.extend(link.from_node for link in s.links)
    return {"colour": None, "image": None}


def read(path):
    bpy.ops.wm.read_factory_settings(use_empty=True)
    bpy.ops.import_scene.gltf(filepath=path)
    objects, meshes = [], {}
    triangles = 0
    lo = [float("inf")] * 3
    hi = [float("-inf")] * 3
    for obj in bpy.context.scene.objects:
        entry = {
            "name": obj.name,
            "parent": obj.parent.name if obj.parent else None,
            "type": obj.type,
            "mesh": obj.data.name if obj.type == "MESH" else None,
            "properties": {k: obj[k] for k in obj.keys() if isinstance(obj[k], (int, float, str))},
        }
        objects.append(entry)
        if obj.type != "MESH":
            continue
        mesh = obj.data
        mesh.calc_loop_triangles()
        triangles += len(mesh.loop_triangles)
        used = {v for t in mesh.loop_triangles for v in t.vertices}
        for v in used:
            w = obj.matrix_world @ mesh.vertices[v].co
            for c in range(3):
                lo[c] = min(lo[c], w[c])
                hi[c] = max(hi[c], w[c])
        meshes[mesh.name] = {
            "users": mesh.users,
            "triangles": len(mesh.loop_triangles),
            "materials": [m.name for m in mesh.materials if m],
        }
    materials = {m.name: base_colour(m) for m in bpy.data.materials}
    images = [image_record(i) for i in bpy.data.images if i.size[0] > 0]
    return {
        "objects": objects,
        "triangles": triangles,
        "bounds": {"min": lo, "max": hi} if triangles else None,
        "meshes": meshes,
        "materials": materials,
        "images": images,
    }


def main(argv):
    out, args = argv[0], argv[1:]
    references, files = [], []
    while args:
        arg = args.pop(0)
        if arg == "--image":
            references.append(args.pop(0))
        else:
            files.append(arg)
    result = {"files": {}, "references": {}}
    for path in files:
        result["files"][path] = read(path)
    bpy.ops.wm.read_factory_settings(use_empty=True)
    for path in references:
        result["references"][path] = image_record(bpy.data.images.load(path))
    with open(out, "w", encoding="utf-8") as f:
        json.dump(result, f, indent=1)


main(sys.argv[sys.argv.index("--") + 1 :])
