# Blender's OBJ exporter on the scenes of bench/export.cpp, for comparison.
#
# Without --scene: the torus of the module exports, the same 1000 x 500 quads
# as 1,000,000 triangles with texture coordinates (a seam row and column),
# smooth shading and one material. With --scene FILE: a scene file that
# bench_export wrote (the many-object scenes: boxes with texture coordinates,
# nodes placed by their matrices, four materials), each node an object, nodes
# that show one object sharing its mesh. Written with normals, texture
# coordinates and materials into one bare OBJ; timed around the operator.
#
#   blender --background --factory-startup --python bench/blender_obj_export.py -- [--scene FILE] OUT.obj [RUNS]
#
# Prints each run's seconds and their median ("Blender wm.obj_export median of
# RUNS: S s", which bench_export reads). Built for Blender 3.4 (Debian
# bookworm's blender package), whose wm.obj_export is the C++ exporter.
import json
import math
import statistics
import sys
import time

import bpy
import numpy as np

AROUND, ACROSS = 1000, 500
BIG, SMALL = 3.0, 1.0

args = sys.argv[sys.argv.index("--") + 1:] if "--" in sys.argv else []
scene_file = None
if args[:1] == ["--scene"]:
    scene_file, args = args[1], args[2:]
output = args[0] if args else "/tmp/blender-export.obj"
runs = int(args[1]) if len(args) > 1 else 5

# Only what is built here in the scene.
for obj in list(bpy.data.objects):
    bpy.data.objects.remove(obj, do_unlink=True)


def build_scene(path):
    """The objects and nodes of a bench_export scene file."""
    with open(path, encoding="utf-8") as f:
        scene = json.load(f)
    materials = {}
    for name in scene.get("materials", {}):
        mat = bpy.data.materials.new(name)
        mat.diffuse_color = (*scene["materials"][name].get("diffuse", [0.8, 0.8, 0.8]), 1.0)
        materials[name] = mat
    meshes = {}
    for name, obj in scene["objects"].items():
        m = obj["mesh"]
        verts = np.array(m["vertices"], dtype=np.float32).reshape(-1)
        corners = np.array([f["v"] for f in m["faces"]], dtype=np.int32).reshape(-1)
        mesh = bpy.data.meshes.new(name)
        mesh.vertices.add(len(verts) // 3)
        mesh.vertices.foreach_set("co", verts)
        mesh.loops.add(len(corners))
        mesh.loops.foreach_set("vertex_index", corners)
        faces = len(corners) // 3
        mesh.polygons.add(faces)
        mesh.polygons.foreach_set("loop_start", np.arange(0, len(corners), 3, dtype=np.int32))
        mesh.polygons.foreach_set("loop_total", np.full(faces, 3, dtype=np.int32))
        mesh.polygons.foreach_set("use_smooth", np.ones(faces, dtype=bool))
        if m.get("tverts") and m.get("tfaces"):
            tverts = np.array(m["tverts"], dtype=np.float32)[:, :2]
            tcorners = np.array(m["tfaces"], dtype=np.int32).reshape(-1)
            mesh.uv_layers.new(name="UVMap").data.foreach_set("uv", tverts[tcorners].reshape(-1))
        mesh.update(calc_edges=True)
        meshes[name] = mesh
    collection = bpy.context.scene.collection
    triangles = 0
    for node in scene["nodes"]:
        mesh = meshes[node["object"]]
        obj = bpy.data.objects.new(node["name"], mesh)
        if node.get("material") in materials:
            # The node's material, as the host gives it to each node: in a
            # slot of the object's own, the mesh being shared.
            if not mesh.materials:
                mesh.materials.append(None)
            obj.material_slots[0].link = "OBJECT"
            obj.material_slots[0].material = materials[node["material"]]
        rows = node.get("transform", [[1, 0, 0], [0, 1, 0], [0, 0, 1], [0, 0, 0]])
        # The scene's rows are the x, y and z axes and the position (row
        # vectors); Blender's matrix holds them as columns.
        obj.matrix_world = [[rows[0][i], rows[1][i], rows[2][i], rows[3][i]] for i in range(3)] + [[0, 0, 0, 1]]
        collection.objects.link(obj)
        triangles += len(mesh.polygons)
    print(f"scene {path}: {len(meshes)} meshes, {len(scene['nodes'])} objects, {triangles} triangles")


if scene_file:
    build_scene(scene_file)
else:
    j, i = np.meshgrid(np.arange(ACROSS), np.arange(AROUND), indexing="ij")
    u, v = 2 * math.pi * i / AROUND, 2 * math.pi * j / ACROSS
    ring = BIG + SMALL * np.cos(v)
    verts = np.stack([ring * np.cos(u), ring * np.sin(u), SMALL * np.sin(v)], axis=-1).astype(np.float32).reshape(-1, 3)


    def vertex(i, j):
        return (j % ACROSS) * AROUND + (i % AROUND)


    def tvertex(i, j):
        return j * (AROUND + 1) + i


    ii, jj = i.reshape(-1), j.reshape(-1)
    corners = np.stack([
        vertex(ii, jj), vertex(ii + 1, jj), vertex(ii + 1, jj + 1),
        vertex(ii, jj), vertex(ii + 1, jj + 1), vertex(ii, jj + 1)], axis=-1).reshape(-1)
    tcorners = np.stack([
        tvertex(ii, jj), tvertex(ii + 1, jj), tvertex(ii + 1, jj + 1),
        tvertex(ii, jj), tvertex(ii + 1, jj + 1), tvertex(ii, jj + 1)], axis=-1).reshape(-1)
    tj, ti = np.meshgrid(np.arange(ACROSS + 1), np.arange(AROUND + 1), indexing="ij")
    tverts = np.stack([ti / AROUND, tj / ACROSS], axis=-1).astype(np.float32).reshape(-1, 2)

    faces = len(corners) // 3
    mesh = bpy.data.meshes.new("Torus")
    mesh.vertices.add(len(verts))
    mesh.vertices.foreach_set("co", verts.reshape(-1))
    mesh.loops.add(len(corners))
    mesh.loops.foreach_set("vertex_index", corners.astype(np.int32))
    mesh.polygons.add(faces)
    mesh.polygons.foreach_set("loop_start", np.arange(0, len(corners), 3, dtype=np.int32))
    mesh.polygons.foreach_set("loop_total", np.full(faces, 3, dtype=np.int32))
    mesh.polygons.foreach_set("use_smooth", np.ones(faces, dtype=bool))
    uv = mesh.uv_layers.new(name="UVMap")
    uv.data.foreach_set("uv", tverts[tcorners].reshape(-1))
    mesh.update(calc_edges=True)
    mesh.validate()
    mesh.materials.append(bpy.data.materials.new("Material"))
    torus = bpy.data.objects.new("Torus", mesh)
    bpy.context.scene.collection.objects.link(torus)
    print(f"torus: {len(mesh.vertices)} vertices, {len(mesh.polygons)} triangles")

seconds = []
for run in range(runs):
    start = time.perf_counter()
    bpy.ops.wm.obj_export(filepath=output, export_normals=True, export_uv=True, export_materials=True,
                          export_selected_objects=False, apply_modifiers=False)
    seconds.append(time.perf_counter() - start)
    print(f"run {run + 1}: {seconds[-1]:.3f} s")
print(f"Blender wm.obj_export median of {runs}: {statistics.median(seconds):.3f} s")
