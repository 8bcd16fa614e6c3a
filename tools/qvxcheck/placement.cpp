// World placement by the package's rule: rotation about the written axis by
// the written angle (right-handed, Rodrigues' formula), then the position.
#include "tools/qvxcheck/placement.h"

#include <charconv>
#include <cmath>
#include <system_error>

namespace qvxcheck {

namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Exactly count finite numbers separated (and optionally surrounded) by white
// space.
bool readNumbers(std::string_view text, double* out, int count) {
    const char* p = text.data();
    const char* const end = p + text.size();
    for (int i = 0; i < count; ++i) {
        while (p != end && isSpace(*p)) ++p;
        if (p == end) return false;
        // from_chars takes no leading '+'; the written form never has one, but
        // a hand-edited file might.
        if (*p == '+') ++p;
        auto [next, error] = std::from_chars(p, end, out[i], std::chars_format::general);
        if (error != std::errc() || !std::isfinite(out[i])) return false;
        if (next != end && !isSpace(*next)) return false;
        p = next;
    }
    while (p != end && isSpace(*p)) ++p;
    return p == end;
}

bool blank(std::string_view text) {
    for (char c : text)
        if (!isSpace(c)) return false;
    return true;
}

Vec3 rotate(const Placement& placement, Vec3 v) {
    if (placement.angle == 0.0) return v;
    const Vec3& k = placement.axis;
    const double c = std::cos(placement.angle), s = std::sin(placement.angle);
    const double dot = k.x * v.x + k.y * v.y + k.z * v.z;
    const Vec3 cross{k.y * v.z - k.z * v.y, k.z * v.x - k.x * v.z, k.x * v.y - k.y * v.x};
    // v cos + (k x v) sin + k (k . v)(1 - cos)
    return {v.x * c + cross.x * s + k.x * dot * (1.0 - c), v.y * c + cross.y * s + k.y * dot * (1.0 - c),
            v.z * c + cross.z * s + k.z * dot * (1.0 - c)};
}

}  // namespace

bool parsePlacement(std::string_view position, std::string_view axisAngle, Placement& out) {
    Placement result;
    if (!blank(position)) {
        double p[3];
        if (!readNumbers(position, p, 3)) return false;
        result.position = {p[0], p[1], p[2]};
    }
    if (!blank(axisAngle)) {
        double a[4];
        if (!readNumbers(axisAngle, a, 4)) return false;
        const double length = std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
        if (!(length > 0.0) || !std::isfinite(length)) return false;
        result.axis = {a[0] / length, a[1] / length, a[2] / length};
        result.angle = a[3];
    }
    out = result;
    return true;
}

Vec3 placePoint(const Placement& placement, Vec3 objVertex) {
    const Vec3 r = rotate(placement, objVertex);
    return {r.x + placement.position.x, r.y + placement.position.y, r.z + placement.position.z};
}

Vec3 placeNormal(const Placement& placement, Vec3 objNormal) { return rotate(placement, objNormal); }

Vec3 placePoint(std::span<const Placement> innermostFirst, Vec3 objVertex) {
    for (const Placement& placement : innermostFirst) objVertex = placePoint(placement, objVertex);
    return objVertex;
}

Vec3 placeNormal(std::span<const Placement> innermostFirst, Vec3 objNormal) {
    for (const Placement& placement : innermostFirst) objNormal = placeNormal(placement, objNormal);
    return objNormal;
}

}  // namespace qvxcheck
