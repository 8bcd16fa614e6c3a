// The viewer's module: the package checker's own functions, for a page.
//
// The page writes the package into the module's file system (a zip, or the
// content description with its data/ folder beside it, as on a disk) and
// calls qvx_check with its path: the answer is the text `qvxcheck --json`
// prints for the same package. qvx_scene then gives what the check placed,
// for drawing: the templates, every placed instance and component with the
// world map the placement rule gives it, the geometry of every readable file
// and the files that are named but missing. qvx_read hands the page the
// bytes of a file of the package (the textures it draws).
//
// Each answer stays valid until the next call of the same function.
#include "tools/qvxcheck/checker.h"
#include "tools/qvxcheck/package_files.h"
#include "tools/qvxcheck/report.h"

#include <emscripten/emscripten.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace {

using Json = nlohmann::ordered_json;

qvxcheck::CheckResult lastResult;
std::string lastReport, lastScene, lastFile;

// A float array of the kept result, as the page finds it: its address in
// the module's memory and its length; the page copies it out.
Json floats(const std::vector<float>& values) {
    return Json{{"address", reinterpret_cast<std::uintptr_t>(values.data())}, {"length", values.size()}};
}

Json colour(const std::optional<std::array<float, 3>>& c) {
    return c ? Json::array({(*c)[0], (*c)[1], (*c)[2]}) : Json();
}

template <class T>
Json optional(const std::optional<T>& value) {
    return value ? Json(*value) : Json();
}

Json sceneJson(const qvxcheck::DesignScene& scene) {
    Json templates = Json::array();
    for (const auto& t : scene.templates) templates.push_back({{"element", t.element}, {"label", t.label}});
    Json elements = Json::array();
    for (const auto& e : scene.elements)
        elements.push_back({{"element", e.element},
                            {"label", e.label},
                            {"parent", e.parent},
                            {"template", e.templateIndex},
                            {"world", e.world.m},
                            {"file", e.file}});
    Json geometries = Json::object();
    for (const auto& [name, geometry] : scene.geometries) {
        Json groups = Json::array();
        for (const auto& g : geometry.groups)
            groups.push_back({{"material", g.material},
                              {"positions", floats(g.positions)},
                              {"normals", floats(g.normals)},
                              {"uvs", floats(g.uvs)}});
        Json materials = Json::array();
        for (const auto& m : geometry.materials)
            materials.push_back({{"name", m.name},
                                 {"ambient", colour(m.ambient)},
                                 {"diffuse", colour(m.diffuse)},
                                 {"specular", colour(m.specular)},
                                 {"emissive", colour(m.emissive)},
                                 {"shininess", optional(m.shininess)},
                                 {"opacity", optional(m.opacity)},
                                 {"diffuseMap", m.diffuseMap}});
        geometries[name] = {{"triangles", geometry.triangles}, {"groups", groups}, {"materials", materials}};
    }
    return {{"templates", templates},
            {"elements", elements},
            {"geometries", geometries},
            {"missing", scene.missingFiles}};
}

}  // namespace

extern "C" {

// Checks the package at path; the JSON text of qvxcheck --json.
EMSCRIPTEN_KEEPALIVE const char* qvx_check(const char* path) {
    lastResult = qvxcheck::checkPackage(path ? path : "", {.keepScene = true});
    lastReport = qvxcheck::jsonReport(lastResult);
    return lastReport.c_str();
}

// What the last check placed, as JSON (see above); its float arrays live
// until the next qvx_check.
EMSCRIPTEN_KEEPALIVE const char* qvx_scene() {
    static const qvxcheck::DesignScene none;
    lastScene = sceneJson(lastResult.scene ? *lastResult.scene : none)
                    .dump(-1, ' ', false, Json::error_handler_t::replace);
    return lastScene.c_str();
}

// The bytes of the file name of the package at path, read as the checker
// reads it; null when it cannot be read. Their count: qvx_read_size().
EMSCRIPTEN_KEEPALIVE const char* qvx_read(const char* path, const char* name) {
    std::string error;
    lastFile.clear();
    std::unique_ptr<qvxcheck::PackageFiles> package = qvxcheck::PackageFiles::open(path ? path : "", error);
    if (!package) return nullptr;
    std::optional<std::string> bytes = package->read(name ? name : "", error);
    if (!bytes) return nullptr;
    lastFile = std::move(*bytes);
    return lastFile.data();
}

EMSCRIPTEN_KEEPALIVE std::size_t qvx_read_size() { return lastFile.size(); }

}  // extern "C"
