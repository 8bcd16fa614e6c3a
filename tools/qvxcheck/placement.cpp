// World placement by the package's rule: rotation about the written axis by
// the written angle (right-handed, Rodrigues' formula), then the position.
#include "tools/qvxcheck/placement.h"

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <locale.h>
#include <string>

namespace qvxcheck {

namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The end of a decimal number at p: an optional sign ("+" as a hand-edited
// file may have it, then "-"), digits with an optional point, at least one
// digit, an optional exponent. p itself when there is none. No hexadecimal,
// no "inf" or "nan".
const char* decimalEnd(const char* p, const char* end) {
    const char* start = p;
    if (p != end && *p == '+') ++p;
    if (p != end && *p == '-') ++p;
    const char* digits = p;
    while (p != end && isDigit(*p)) ++p;
    bool any = p != digits;
    if (p != end && *p == '.') {
        const char* fraction = ++p;
        while (p != end && isDigit(*p)) ++p;
        any = any || p != fraction;
    }
    if (!any) return start;
    if (p != end && (*p == 'e' || *p == 'E')) {
        const char* exponent = p + 1;
        if (exponent != end && (*exponent == '+' || *exponent == '-')) ++exponent;
        const char* expDigits = exponent;
        while (exponent != end && isDigit(*exponent)) ++exponent;
        if (exponent != expDigits) p = exponent;
    }
    return p;
}

// The value of a decimal number of the form above, correctly rounded, with
// "." as the point whatever the process's locale (the C library's reader
// with the C locale: the same code in every build of the checker, the
// browser's among them).
double decimalValue(const char* p, const char* end) {
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    if (*p == '+') ++p;
    const std::string text(p, end);
    return strtod_l(text.c_str(), nullptr, cLocale);
}

// Exactly count finite numbers separated (and optionally surrounded) by white
// space.
bool readNumbers(std::string_view text, double* out, int count) {
    const char* p = text.data();
    const char* const end = p + text.size();
    for (int i = 0; i < count; ++i) {
        while (p != end && isSpace(*p)) ++p;
        if (p == end) return false;
        const char* next = decimalEnd(p, end);
        if (next == p || (next != end && !isSpace(*next))) return false;
        out[i] = decimalValue(p, next);
        if (!std::isfinite(out[i])) return false;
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

std::size_t decimalLength(std::string_view text) {
    return static_cast<std::size_t>(decimalEnd(text.data(), text.data() + text.size()) - text.data());
}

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

Matrix34 placementMatrix(std::span<const Placement> innermostFirst) {
    const Vec3 origin = placePoint(innermostFirst, Vec3{});
    const Vec3 columns[3] = {placePoint(innermostFirst, Vec3{1, 0, 0}),
                             placePoint(innermostFirst, Vec3{0, 1, 0}),
                             placePoint(innermostFirst, Vec3{0, 0, 1})};
    Matrix34 matrix;
    for (int c = 0; c < 3; ++c) {
        matrix.m[0 * 4 + c] = columns[c].x - origin.x;
        matrix.m[1 * 4 + c] = columns[c].y - origin.y;
        matrix.m[2 * 4 + c] = columns[c].z - origin.z;
    }
    matrix.m[3] = origin.x;
    matrix.m[7] = origin.y;
    matrix.m[11] = origin.z;
    return matrix;
}

}  // namespace qvxcheck
