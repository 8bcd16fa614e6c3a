#include "tools/qvxcheck/report.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace qvxcheck {

namespace {

std::string point(const Bounds& box, const Vec3& p) {
    return roundedCoordinate(box, p.x) + " " + roundedCoordinate(box, p.y) + " " +
           roundedCoordinate(box, p.z);
}

std::string kindText(const std::string& kind) {
    if (kind == "zip") return "zip archive";
    if (kind == "folder") return "content description with its data folder";
    return "not opened";
}

}  // namespace

std::string roundedCoordinate(const Bounds& box, double value) {
    // Values within this of zero are written 0 in the package itself.
    constexpr double kZero = 1e-5;
    const double largest = std::max({std::abs(box.min.x), std::abs(box.min.y), std::abs(box.min.z),
                                     std::abs(box.max.x), std::abs(box.max.y), std::abs(box.max.z)});
    char text[400];
    if (!std::isfinite(value) || !std::isfinite(largest)) {
        // Only an OBJ number beyond double range gets here; it is shown, not hidden.
        std::snprintf(text, sizeof text, "%.6g", value);
        return text;
    }
    if (std::abs(value) < kZero) return "0";
    // The sixth significant digit of the box's largest coordinate is the
    // last one its numbers carry; every coordinate is cut there.
    const int exponent = static_cast<int>(std::floor(std::log10(largest)));
    const int decimals = 5 - exponent;
    if (decimals >= 0) {
        std::snprintf(text, sizeof text, "%.*f", decimals, value);
    } else {
        const double step = std::pow(10.0, -decimals);
        std::snprintf(text, sizeof text, "%.0f", std::round(value / step) * step);
    }
    std::string out = text;
    if (out.find('.') != std::string::npos) {
        while (out.back() == '0') out.pop_back();
        if (out.back() == '.') out.pop_back();
    }
    if (std::abs(std::strtod(out.c_str(), nullptr)) < kZero) return "0";  // also no "-0"
    return out;
}

std::string textReport(const CheckResult& result, const GltfOutcome* gltf) {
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
    line("world bounding box (m)",
         s.bounds ? "min " + point(*s.bounds, s.bounds->min) + ", max " + point(*s.bounds, s.bounds->max)
                  : "none, nothing is placed");
    line("valid", result.valid() ? "yes" : "no");
    if (gltf) line("gltf", gltf->written ? "written to " + gltf->file : "not written: " + gltf->reason);
    line("problems", std::to_string(result.problems.size()));
    for (const std::string& problem : result.problems) out += problem + "\n";
    return out;
}

std::string jsonReport(const CheckResult& result, const GltfOutcome* gltf) {
    const Summary& s = result.summary;
    // The rounded text read back: the shortest form of that number is what
    // the JSON shows, 0.95 and not 0.9499999880790712.
    auto vec = [&](const Vec3& p) {
        auto coordinate = [&](double v) {
            return std::strtod(roundedCoordinate(*s.bounds, v).c_str(), nullptr);
        };
        return nlohmann::ordered_json::array({coordinate(p.x), coordinate(p.y), coordinate(p.z)});
    };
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
    };
    if (gltf)
        doc["gltf"] = {
            {"file", gltf->file},
            {"written", gltf->written},
            {"reason", gltf->written ? nlohmann::ordered_json() : nlohmann::ordered_json(gltf->reason)}};
    doc["problems"] = result.problems;
    // Names in a package may hold bytes that are not UTF-8; they are shown
    // replaced rather than failing the whole report.
    return doc.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

}  // namespace qvxcheck
