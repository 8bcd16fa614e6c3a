#include "tools/qvxcheck/report.h"

#include <nlohmann/json.hpp>

#include <cstdio>

namespace qvxcheck {

namespace {

std::string number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", value == 0.0 ? 0.0 : value);  // no "-0"
    return text;
}

std::string point(const Vec3& p) { return number(p.x) + " " + number(p.y) + " " + number(p.z); }

std::string kindText(const std::string& kind) {
    if (kind == "zip") return "zip archive";
    if (kind == "folder") return "content description with its data folder";
    return "not opened";
}

}  // namespace

std::string textReport(const CheckResult& result) {
    const Summary& s = result.summary;
    std::string out;
    auto line = [&](const std::string& key, const std::string& value) { out += key + ": " + value + "\n"; };
    line("package", s.package + " (" + kindText(s.kind) + ")");
    line("mode", s.mode.empty() ? "unknown" : s.mode);
    line("templates", std::to_string(s.templates));
    line("instances", std::to_string(s.instances));
    line("components", std::to_string(s.components));
    line("geometries", std::to_string(s.geometries));
    line("triangles", std::to_string(s.triangles));
    line("textures", std::to_string(s.textures));
    line("world bounding box (m)", s.bounds ? "min " + point(s.bounds->min) + ", max " + point(s.bounds->max)
                                            : "none, nothing is placed");
    line("valid", result.valid() ? "yes" : "no");
    line("problems", std::to_string(result.problems.size()));
    for (const std::string& problem : result.problems) out += problem + "\n";
    return out;
}

std::string jsonReport(const CheckResult& result) {
    const Summary& s = result.summary;
    auto vec = [](const Vec3& p) { return nlohmann::ordered_json::array({p.x, p.y, p.z}); };
    nlohmann::ordered_json doc = {
        {"package", s.package},
        {"kind", s.kind.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(s.kind)},
        {"mode", s.mode.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(s.mode)},
        {"valid", result.valid()},
        {"templates", s.templates},
        {"instances", s.instances},
        {"components", s.components},
        {"geometries", s.geometries},
        {"triangles", s.triangles},
        {"textures", s.textures},
        {"bounds", s.bounds ? nlohmann::ordered_json{{"min", vec(s.bounds->min)}, {"max", vec(s.bounds->max)}}
                            : nlohmann::ordered_json()},
        {"problems", result.problems},
    };
    // Names in a package may hold bytes that are not UTF-8; they are shown
    // replaced rather than failing the whole report.
    return doc.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

}  // namespace qvxcheck
