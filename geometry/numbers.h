// The text forms of every real number an export writes.
#pragma once

#include "host/maxtypes.h"
#include "host/point3.h"
#include "host/strclass.h"
#include "scene/state.h"

// How an export writes its numbers: the settings' significant digits
// (precision, held to 1..9 here), the axis convention and the factor from
// system units to metres, taken from the settings once; all the number
// texts need, and small enough that every writer keeps a copy.
struct NumberStyle {
    int precision = 6;
    float scale = 1.0f;  // metres per system unit: every written position and vertex
    bool zUp = true;     // host axes; else (x, z, -y)

    NumberStyle() = default;
    explicit NumberStyle(const ExportSettings& settings)
        : precision(settings.precision), scale(settings.scale), zUp(settings.zUp) {}

    // Values within 1e-5 of zero written as 0, '.' as the decimal point
    // whatever the locale.
    WStr formatFloat(float value) const;
    WStr formatColor(const Color& color) const;
    WStr formatPoint(const Point3& point, float factor) const;
    WStr formatAxisAngle(const Point3& axis, float angle) const;
};

// +0 for values within 1e-5 of zero (compared widened to double), and for -0.
float snapToZero(float value);

// The longest text of up to four numbers, terminator included. Precision is
// held to 1..9 digits, so four negative values in the exponential form
// ("-1.23456789e-38") still fit without being cut.
constexpr int kNumberTextSize = 72;

// The values, snapped to zero, each as printf's "%.Pg" gives it in the C
// locale, separated by single spaces, into out (kNumberTextSize chars);
// returns the length. ASCII only: the decimal point is always '.'.
int numberText(const float* values, int count, int precision, char* out);

// The texts of the "v", "vt" and "vn" lines, for the geometry writer's hot
// loops: positions scaled by factor, texture coordinates with v flipped,
// directions in the export's axis convention. formatPoint gives the first
// as wide text.
int pointText(const NumberStyle& e, const Point3& point, float factor, char* out);
int uvText(const NumberStyle& e, const Point3& uvw, char* out);
int normalText(const NumberStyle& e, const Point3& direction, char* out);
