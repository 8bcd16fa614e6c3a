// The text forms of every real number an export writes.
//
// std::to_chars with the general format and a precision produces exactly the
// characters of printf's "%.Pg" in the C locale (the tests compare the two
// over millions of values); it never consults the process locale, so a host
// running under a decimal-comma locale still gets points, and it is several
// times faster than snprintf on the geometry writer's hot path.
#include "geometry/numbers.h"

#include <algorithm>
#include <charconv>

namespace {

int clampedPrecision(int precision) { return std::clamp(precision, 1, 9); }

// Axis convention: the host's order, or (x, z, -y).
void mapAxes(const NumberStyle& e, float x, float y, float z, float* out) {
    out[0] = x;
    if (e.zUp) {
        out[1] = y;
        out[2] = z;
    } else {
        out[1] = z;
        out[2] = -y;
    }
}

WStr wide(const char* text, int length) { return WStr(std::u16string(text, text + length)); }

template <int Count>
WStr wideNumbers(const NumberStyle& e, const float (&values)[Count]) {
    char text[kNumberTextSize];
    return wide(text, numberText(values, Count, e.precision, text));
}

}  // namespace

float snapToZero(float value) {
    double d = value;
    if (value >= 0.0f ? d < 0.00001 : d > -0.00001) return 0.0f;
    return value;
}

int numberText(const float* values, int count, int precision, char* out) {
    const int digits = clampedPrecision(precision);
    char* p = out;
    char* const end = out + kNumberTextSize - 1;
    for (int i = 0; i < count; ++i) {
        if (i) *p++ = ' ';
        p = std::to_chars(p, end, double(snapToZero(values[i])), std::chars_format::general, digits).ptr;
    }
    *p = 0;
    return int(p - out);
}

int pointText(const NumberStyle& e, const Point3& point, float factor, char* out) {
    float v[3];
    mapAxes(e, factor * point.x, factor * point.y, factor * point.z, v);
    return numberText(v, 3, e.precision, out);
}

int uvText(const NumberStyle& e, const Point3& uvw, char* out) {
    const float v[2] = {uvw.x, 1.0f - uvw.y};
    return numberText(v, 2, e.precision, out);
}

int normalText(const NumberStyle& e, const Point3& direction, char* out) {
    float v[3];
    mapAxes(e, direction.x, direction.y, direction.z, v);
    return numberText(v, 3, e.precision, out);
}

WStr NumberStyle::formatFloat(float value) const {
    const float v[1] = {value};
    return wideNumbers(*this, v);
}

WStr NumberStyle::formatColor(const Color& color) const {
    const float v[3] = {color.r, color.g, color.b};
    return wideNumbers(*this, v);
}

WStr NumberStyle::formatPoint(const Point3& point, float factor) const {
    char text[kNumberTextSize];
    return wide(text, pointText(*this, point, factor, text));
}

WStr NumberStyle::formatAxisAngle(const Point3& axis, float angle) const {
    Point3 a = axis;
    if (a.x == 0.0f && a.y == 0.0f && a.z == 0.0f) a = Point3(1.0f, 0.0f, 0.0f);
    float v[4];
    mapAxes(*this, a.x, a.y, a.z, v);
    v[3] = angle;
    return wideNumbers(*this, v);
}
