// The two forms of a check's result: lines for a person, one JSON document
// for scripts. Both carry the same summary and the same problem lines.
#pragma once

#include "tools/qvxcheck/checker.h"

#include <string>

namespace qvxcheck {

// A coordinate of the bounding box as both reports give it. The package
// writes its numbers with six significant digits (and values within 0.00001
// of zero as 0), so digits past the sixth of the box's largest coordinate
// are float noise, not design: the coordinate is rounded there, and a value
// within 0.00001 of zero is "0". Shortest form: "0.95", "-0.970004", "0".
std::string roundedCoordinate(const Bounds& box, double value);

// What became of a glTF file asked for with the check.
struct GltfOutcome {
    std::string file;
    bool written = false;
    std::string reason;  // why not, when not
};

// "key: value" lines, the coordinates of the bounding box rounded as above,
// then "problems: N" and each problem on a line of its own.
// With a glTF outcome, a line "gltf: ..." before the problems.
std::string textReport(const CheckResult& result, const GltfOutcome* gltf = nullptr);

// One JSON object: package, kind, mode, valid, the counts, bounds ({"min":
// [x, y, z], "max": [x, y, z]} in metres, rounded as above, or null) and
// problems (an array of the lines); with a glTF outcome, "gltf": {"file",
// "written", "reason" (null when written)} before the problems.
std::string jsonReport(const CheckResult& result, const GltfOutcome* gltf = nullptr);

}  // namespace qvxcheck
