// World placement of a package's geometry: where the vertices of an
// instance's (or a component's) OBJ file land in the scene.
//
// A package stores each distinct geometry once, with the stretch, mirroring
// and unit scale of its nodes already in the vertices; an instance adds only
// a rotation and a position. The world point of an OBJ vertex v is
//
//     world = rotate(axis, angle, v) + position
//
// where the rotation is right-handed (counter-clockwise about the axis when
// the axis points at the viewer) and uses the written numbers as they stand.
// A component of a part in single-object mode is placed by its own attributes
// first and then by those of the part's instance. See docs/package-format.md,
// "World placement".
//
// Plain C++ with no dependency on the exporter, so that a reader of packages
// (the package checker, tests) rebuilds geometry by the documented rule alone.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace qvxcheck {

struct Vec3 {
    double x = 0.0, y = 0.0, z = 0.0;
};

// The placement attributes of one "instance" or "component" element, as
// written: position in metres, a unit rotation axis and an angle in radians.
// The default is no placement at all (both attributes absent).
struct Placement {
    Vec3 position;
    Vec3 axis{1.0, 0.0, 0.0};
    double angle = 0.0;
};

// Reads the "position" text (three numbers) and the "axisangle" text (axis
// x y z, then the angle) of one element. An empty text stands for an absent
// attribute: no translation, or no rotation. The axis is normalised. False,
// with out unchanged, when a text is not exactly its count of finite numbers
// separated by white space, or the axis of a rotation is zero.
bool parsePlacement(std::string_view position, std::string_view axisAngle, Placement& out);

// The length of the decimal number at the start of text, 0 for none: an
// optional sign ("+", then "-"), digits with an optional point and at least
// one digit, an optional exponent; no hexadecimal, "inf" or "nan". The form
// of every number of a package, in content.xml and in the OBJ files.
std::size_t decimalLength(std::string_view text);

// The world point of a vertex of the element's OBJ file.
Vec3 placePoint(const Placement& placement, Vec3 objVertex);
// The world direction of a normal of the element's OBJ file (rotated only;
// its length is kept).
Vec3 placeNormal(const Placement& placement, Vec3 objNormal);

// Nested placements, innermost first: in single-object mode a component is
// placed within its part, the part's instance places the part within the
// library object, and the design's instance places that object, so the chain
// is {component, part instance, design instance}. Equal to applying
// placePoint (placeNormal) for each element in turn; an empty chain places
// nothing.
Vec3 placePoint(std::span<const Placement> innermostFirst, Vec3 objVertex);
Vec3 placeNormal(std::span<const Placement> innermostFirst, Vec3 objNormal);

// The map of a chain as a matrix, for a reader that hands the placing to a
// renderer (the viewer): row-major rows of [R | t], so that
// world = R v + t. Made of placePoint itself, so a point it places lands
// where placePoint puts it, to rounding.
struct Matrix34 {
    double m[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
};
Matrix34 placementMatrix(std::span<const Placement> innermostFirst);

}  // namespace qvxcheck
