// Helpers of the number texts (the six operations are the Exporter's).
#pragma once

#include "host/point3.h"

class Exporter;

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
int pointText(const Exporter& e, const Point3& point, float factor, char* out);
int uvText(const Exporter& e, const Point3& uvw, char* out);
int normalText(const Exporter& e, const Point3& direction, char* out);
