// Transform arithmetic of an export: which transform of a node is used, its
// stretch, mirroring and the tolerance tests.
#pragma once

#include "host/matrix3.h"

struct ExportSettings;
class INode;
class Mtl;

// What beside the object decides a node's geometry file: its stretch
// (factors and rotation, compared within tolerances), whether it is mirrored
// (a mirrored file is another file: its corners and normals are mirrored
// too) and its material (the file's material groups and its MTL come from
// it). Nodes of one object that agree on all three share one file.
struct GeometryKey {
    Point3 stretchScale;
    Quat stretchRotation;
    int mirrored = 0;
    Mtl* material = nullptr;  // not owned; null for a node without one
};

double digitTolerance(int digits);
int pointsNear(const Point3& a, const Point3& b, int digits);
int isNearIdentity(Matrix3 m, int digits, int rotationOnly);
Matrix3 objectTransform(const ExportSettings& e, INode* node);
Matrix3 localTransform(const ExportSettings& e, INode* node);
// 1 when the node's object transform turns the geometry inside out (its
// determinant is negative), whatever its parents do: the world transform
// already holds the mirroring of every ancestor, exported or not.
int isMirrored(const ExportSettings& e, INode* node);
// The rotation and translation of a transform without its stretch and sign:
// the rigid transform that the content description can carry.
Matrix3 rigidPart(const Matrix3& transform);
GeometryKey geometryKeyOf(const ExportSettings& e, INode* node);
void quatToAxisAngle(const Quat& q, float& angle, Point3& axis);
