// Rebuilding a package's world geometry by the documented placement rule,
// and the scene's own world geometry to compare it with.
#pragma once

#include "support/support.h"
#include "tools/qvxcheck/placement.h"

#include <array>
#include <map>
#include <string>
#include <vector>

namespace placetest {

using qvxcheck::Vec3;
using qvxtest::fs::path;

struct Triangle {
    int v[3];  // vertex numbers from 0
    int n[3];  // normal numbers from 0, -1 without
};

// An OBJ file as written: its vertices, normals and triangles in file order.
struct ObjMesh {
    std::vector<Vec3> vertices, normals;
    std::vector<Triangle> triangles;
};
ObjMesh readObj(const path& file);

// One element of the package that shows a geometry file (an instance of a
// template, or a component of a part), with its world placement.
struct PlacedGeometry {
    std::string name;  // the instance's or component's name, else its template's
    std::string file;
    std::vector<qvxcheck::Placement> chain;  // innermost first
    ObjMesh mesh;                            // the OBJ's own numbers
    ObjMesh world;                           // vertices and normals placed in the world
};

struct Package {
    std::string contentXml;
    std::vector<PlacedGeometry> placed;
    std::vector<std::string> entries;  // file names in the archive
    std::string log;
};

// Exports the scene file (JSON or model) with qvxhost and the given options
// into dir, unpacks the package with unzip and rebuilds every placed
// geometry. Fails the test (and returns what it has) when a step fails.
Package exportAndRebuild(const path& scene, const path& dir, const std::vector<std::string>& options);

// The world geometry of one scene node: its mesh's vertices through its
// object transform, with the mesh's face order.
struct SceneMesh {
    std::string name;
    std::vector<Vec3> vertices;
    std::vector<std::array<int, 3>> faces;
};
std::map<std::string, SceneMesh> sceneWorldMeshes(const path& sceneFile);

// The signed volume of a closed triangle mesh: positive when its faces wind
// counter-clockwise seen from outside.
double signedVolume(const std::vector<Vec3>& vertices, const std::vector<Triangle>& triangles);
// The largest angle in degrees between a triangle's geometric normal and the
// normals its corners carry.
double worstNormalAngle(const ObjMesh& mesh);

double distance(Vec3 a, Vec3 b);
double angleDegrees(Vec3 a, Vec3 b);

}  // namespace placetest
