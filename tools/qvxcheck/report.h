// The two forms of a check's result: lines for a person, one JSON document
// for scripts. Both carry the same summary and the same problem lines.
#pragma once

#include "tools/qvxcheck/checker.h"

#include <string>

namespace qvxcheck {

// "key: value" lines, the numbers of the bounding box with six significant
// digits, then "problems: N" and each problem on a line of its own.
std::string textReport(const CheckResult& result);

// One JSON object: package, kind, mode, valid, the counts, bounds ({"min":
// [x, y, z], "max": [x, y, z]} in metres, full precision, or null) and
// problems (an array of the lines).
std::string jsonReport(const CheckResult& result);

}  // namespace qvxcheck
