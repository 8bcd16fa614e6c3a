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

#include "tools/qvxcheck/geometry_files.h"
#include "tools/qvxcheck/placement.h"

#include <cstddef>
#include <filesystem>
#include <map>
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

// What the design places, as a program that draws it needs it (the
// viewer): every instance and component placed, in the order of the walk
// that places them, with the world map the placement rule gives it.
struct PlacedTemplate {
    std::string element;  // "template 6", as problem lines name it
    std::string label;    // its name
};

struct PlacedElement {
    std::string element;                // "instance 7" or "component 12"
    std::string label;                  // its name; an instance without one: its template's
    std::ptrdiff_t parent = -1;         // the instance it is placed within; -1: the design's own
    std::ptrdiff_t templateIndex = -1;  // an instance's template, into DesignScene::templates
    Matrix34 world;                     // OBJ vertex -> world
    std::string file;                   // the geometry file drawn here; empty for none
};

struct DesignScene {
    std::vector<PlacedTemplate> templates;  // every template, in document order
    std::vector<PlacedElement> elements;
    // Every readable geometry file, with its groups and materials.
    std::map<std::string, ObjGeometry> geometries;
    // Every file content.xml, an OBJ or an MTL file names that is not in
    // the package, in the order the problem lines tell them.
    std::vector<std::string> missingFiles;
};

struct CheckResult {
    Summary summary;
    std::vector<std::string> problems;  // one line each, no line end
    // The package file itself could not be read (it is missing, a folder, or
    // may not be read): nothing was checked, and problems holds only why.
    bool unreadable = false;
    std::optional<DesignScene> scene;  // only when asked for
    bool valid() const { return problems.empty(); }
};

// One element of the design where the placing walk meets it, for a reader
// that rebuilds the design (the glTF writer): a design or template instance,
// or a component of a part's geometry.
struct DesignElement {
    enum class Kind { Instance, Component };
    Kind kind = Kind::Instance;
    int id = 0;
    std::string name;          // its "name"; an instance without one: its template's
    std::string templateName;  // an instance's template's "name"; empty for a component
    Placement placement;       // its own, within the element entered before it
    // The geometry file the element shows itself: a component's file, or the
    // file of an instance's template's geometry; empty when it has none.
    std::string geometryFile;
};

// Told each placed element, in document order, as the walk enters it; the
// elements entered before it and not left yet are the ones it is placed in.
class DesignVisitor {
public:
    virtual ~DesignVisitor() = default;
    virtual void enter(const DesignElement& element) = 0;
    virtual void leave() = 0;
};

struct CheckOptions {
    // Told the design as it is placed; whatever it built is only the
    // package's design when the result is valid.
    DesignVisitor* visitor = nullptr;
    bool keepScene = false;  // fill CheckResult::scene
};

CheckResult checkPackage(const std::filesystem::path& package, const CheckOptions& options);
inline CheckResult checkPackage(const std::filesystem::path& package, DesignVisitor* visitor = nullptr) {
    return checkPackage(package, CheckOptions{.visitor = visitor});
}

}  // namespace qvxcheck
