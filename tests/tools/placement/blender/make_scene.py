"""Builds the placement test scene in Blender and exports it to glTF, FBX and
COLLADA beside this script, with Blender's own world geometry in
scene.world.json, so that the packages made from those files can be checked
against the geometry of the program that authored them.

Run with Blender 3.4 (Debian's blender package; its glTF exporter also needs
python3-numpy):

    blender -b --factory-startup --python-exit-code 1 -P make_scene.py

The tests use the committed files; neither CI nor the tests need Blender.
Blender's COLLADA exporter names each geometry's material symbols after the
slots of the first object that shows it, so in scene.dae "Panel Red" binds its
own materials to symbols its triangles do not use and shows Blue and Wood, as
the file says; glTF and FBX keep Red and Blue. COLLADA carries no custom
properties, so its table is no part of its own in single-object mode.

The scene holds what the exporter once placed wrongly: mirrored objects (one
under a mirrored empty that is not exported itself), linked duplicates turned
and scaled, a non-uniformly scaled hierarchy three levels deep whose
grandchild is sheared in the world, a smooth mesh stretched 2 x 1 x 0.5, a
part owner (custom property QVXPart) scaled 1.6 x 0.9 x 0.05 with its legs,
names that collide as file names ("Door 1/2" and "Door 1_2", "Chair 1" and
"chair 1"), and one mesh of two material slots shown by two objects whose
materials differ (slots linked to the object)."""
import json
import math
import os
import sys

import bmesh
import bpy
from mathutils import Matrix, Vector

here = os.path.dirname(os.path.abspath(__file__))


def clear():
    bpy.ops.wm.read_factory_settings(use_empty=True)
    scene = bpy.context.scene
    scene.unit_settings.system = "METRIC"
    scene.unit_settings.scale_length = 1.0


def material(name, colour):
    m = bpy.data.materials.new(name)
    m.diffuse_color = (*colour, 1.0)
    m.use_nodes = True
    m.node_tree.nodes["Principled BSDF"].inputs["Base Color"].default_value = (*colour, 1.0)
    return m


def mesh_from(name, build, smooth=False):
    data = bpy.data.meshes.new(name)
    bm = bmesh.new()
    build(bm)
    bm.to_mesh(data)
    bm.free()
    for polygon in data.polygons:
        polygon.use_smooth = smooth
    return data


def wedge(bm):
    # Not symmetric under any mirror, so that a mirror shows.
    v = [bm.verts.new(p) for p in [(0, 0, 0), (1, 0, 0), (1, 0.5, 0), (0, 1, 0),
                                    (0, 0, 0.4), (1, 0, 0.8), (1, 0.5, 0.8), (0, 1, 0.4)]]
    for face in [(0, 3, 2, 1), (4, 5, 6, 7), (0, 1, 5, 4), (1, 2, 6, 5), (2, 3, 7, 6), (3, 0, 4, 7)]:
        bm.faces.new([v[i] for i in face])


def cube(bm):
    bmesh.ops.create_cube(bm, size=1.0)


def ball(bm):
    bmesh.ops.create_icosphere(bm, subdivisions=1, radius=0.5)


def add(name, data, parent=None, location=(0, 0, 0), rotation=(0, 0, 0), scale=(1, 1, 1)):
    obj = bpy.data.objects.new(name, data)
    bpy.context.scene.collection.objects.link(obj)
    if parent:
        obj.parent = parent
    obj.location = location
    obj.rotation_euler = rotation
    obj.scale = scale
    return obj


def build_scene():
    red = material("Red", (0.8, 0.1, 0.1))
    blue = material("Blue", (0.1, 0.1, 0.8))
    wood = material("Wood", (0.6, 0.4, 0.2))

    widget = mesh_from("WidgetMesh", wedge)
    widget.materials.append(wood)
    add("Widget", widget, location=(9, -3, 1), scale=(-1, 1, 1))
    add("Widget Plain", widget, location=(6, -3, 1), rotation=(0, 0, 0.7))
    mirror = add("Mirror Empty", None, location=(0, 8, 0), scale=(1, -1, 1))
    add("Under Mirror", widget, parent=mirror, location=(1, 1, 0.5), rotation=(0.3, 0, 0))

    crate = mesh_from("CrateMesh", cube)
    crate.materials.append(wood)
    add("Crate", crate, location=(-5, 0, 0.5))
    add("Crate Turned", crate, location=(-5, 3, 1), rotation=(0.4, 0.2, 1.1), scale=(2, 2, 2))
    add("Crate Flipped", crate, location=(-5, 6, 1), rotation=(0, 0.5, 0), scale=(-1.5, -1.5, -1.5))

    sofa = mesh_from("SofaMesh", ball, smooth=True)
    sofa.materials.append(red)
    add("Sofa", sofa, location=(3, 3, 0.5), scale=(2, 1, 0.5))
    parent = add("Frame", sofa, location=(0, -6, 1), rotation=(0, 0, 0.6), scale=(2, 1, 0.5))
    child = add("Arm", sofa, parent=parent, location=(0.5, 0.5, 0.5), rotation=(0.9, 0, 0), scale=(1, 3, 1))
    add("Cushion", crate, parent=child, location=(0, 0.4, 0.6), rotation=(0, 0.4, 0.4))

    table = add("Table", crate, location=(3, -10, 0.75), rotation=(0, 0, 0.3), scale=(1.6, 0.9, 0.05))
    table["QVXPart"] = "Table"
    leg = mesh_from("LegMesh", cube)
    leg.materials.append(wood)
    for i, (x, y) in enumerate([(-0.4, -0.4), (0.4, -0.4), (0.4, 0.4), (-0.4, 0.4)]):
        add("Leg %d" % (i + 1), leg, parent=table, location=(x, y, -7), scale=(0.05, 0.05, 14))

    door_a = mesh_from("DoorA", cube)
    door_b = mesh_from("DoorB", wedge)
    add("Door 1/2", door_a, location=(-10, 0, 1), scale=(0.5, 0.05, 1))
    add("Door 1_2", door_b, location=(-10, 3, 0))
    add("Chair 1", mesh_from("ChairA", wedge), location=(-10, 6, 0), rotation=(0, 0, 2.0))
    add("chair 1", mesh_from("ChairB", cube), location=(-10, 9, 0.5), scale=(0.8, 0.8, 0.8))

    # One mesh of two material slots, its faces split between them; the two
    # objects showing it link their slots to themselves, with other colours.
    panel = mesh_from("PanelMesh", cube)
    panel.materials.append(red)
    panel.materials.append(blue)
    for polygon in panel.polygons:
        polygon.material_index = polygon.index % 2
    for name, location, colours in [("Panel Red", (12, 0, 1), (red, blue)),
                                    ("Panel Blue", (12, 3, 1), (blue, wood))]:
        obj = add(name, panel, location=location, rotation=(0, 0, 0.25))
        for slot, colour in zip(obj.material_slots, colours):
            slot.link = "OBJECT"
            slot.material = colour


def world_geometry():
    """Every mesh object's vertices, triangles and corner normals in world
    space, as Blender evaluates them (metres, z up)."""
    depsgraph = bpy.context.evaluated_depsgraph_get()
    out = []
    for obj in sorted(bpy.context.scene.objects, key=lambda o: o.name):
        if obj.type != "MESH":
            continue
        evaluated = obj.evaluated_get(depsgraph)
        mesh = evaluated.to_mesh()
        mesh.calc_normals_split()
        mesh.calc_loop_triangles()
        world = obj.matrix_world
        normal_matrix = world.to_3x3().inverted().transposed()
        vertices = [list(world @ v.co) for v in mesh.vertices]
        triangles, corners = [], []
        for tri in mesh.loop_triangles:
            triangles.append([mesh.loops[l].vertex_index for l in tri.loops])
            for l in tri.loops:
                loop = mesh.loops[l]
                n = (normal_matrix @ loop.normal).normalized()
                corners.append(vertices[loop.vertex_index] + list(n))
        out.append({"name": obj.name, "mirrored": world.determinant() < 0,
                    "vertices": vertices, "triangles": triangles, "corners": corners})
        evaluated.to_mesh_clear()
    return out


def rounded(value):
    if isinstance(value, float):
        return round(value, 7)
    if isinstance(value, list):
        return [rounded(v) for v in value]
    if isinstance(value, dict):
        return {k: rounded(v) for k, v in value.items()}
    return value


def export():
    bpy.ops.export_scene.gltf(filepath=os.path.join(here, "scene.gltf"), export_format="GLTF_SEPARATE",
                              export_extras=True, export_apply=False)
    bpy.ops.export_scene.fbx(filepath=os.path.join(here, "scene.fbx"), use_custom_props=True)
    bpy.ops.wm.collada_export(filepath=os.path.join(here, "scene.dae"))
    with open(os.path.join(here, "scene.world.json"), "w") as f:
        json.dump({"generator": "Blender %s" % bpy.app.version_string, "objects": rounded(world_geometry())},
                  f, indent=None, separators=(",", ":"))
        f.write("\n")


clear()
build_scene()
bpy.context.view_layer.update()
export()
print("wrote", ", ".join(sorted(f for f in os.listdir(here) if f.startswith("scene."))))
sys.exit(0)
