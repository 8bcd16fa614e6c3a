// Checks a package against what the exporter promises of it, and sums it up.
//
// The promises: content.xml is well-formed and framed as project / library
// (textures, geometries, templates) / design; every id is a whole number and
// unique; every templateid names a template and every geometryid a geometry;
// every file that content.xml, an OBJ ("mtllib") or an MTL file ("map_*",
// "refl", ...) names is in the package under that plain name; every OBJ is
// readable by Assimp and holds triangles; every "position" is three numbers
// and every "axisangle" an axis and an angle.
//
// The summary places every geometry of the design by the package's
// placement rule (placement.h) to give the design's bounding box in metres.
#pragma once

#include "tools/qvxcheck/placement.h"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace qvxcheck {

struct Bounds {
    Vec3 min, max;
};

struct Summary {
    std::string package;           // the path as given
    std::string kind;              // "zip" or "folder" (content description and data/); empty when unopened
    std::string mode;              // "separate objects", "single object", or empty when unknown
    std::size_t templates = 0;     // "template" elements
    std::size_t instances = 0;     // "instance" elements, in the design and in templates
    std::size_t components = 0;    // "component" elements (single object)
    std::size_t geometries = 0;    // distinct geometry files named by content.xml
    std::size_t triangles = 0;     // triangles the design places, each placed copy counted
    std::size_t textures = 0;      // "texture" elements
    std::optional<Bounds> bounds;  // of every placed triangle's corners; none when nothing is placed
};

struct CheckResult {
    Summary summary;
    std::vector<std::string> problems;  // one line each, no line end
    bool valid() const { return problems.empty(); }
};

CheckResult checkPackage(const std::filesystem::path& package);

}  // namespace qvxcheck
