// Transform arithmetic of an export: which transform of a node is used, its
// stretch, mirroring and the tolerance tests.
#pragma once

#include "host/matrix3.h"

class Exporter;
class INode;

// The geometry key's stretch half: stretch factors and stretch rotation.
struct StretchKey {
    Point3 stretchScale;
    Quat stretchRotation;
};

double digitTolerance(int digits);
int pointsNear(const Point3& a, const Point3& b, int digits);
int isNearIdentity(Matrix3 m, int digits, int rotationOnly);
Matrix3 objectTransform(Exporter& e, INode* node);
Matrix3 localTransform(Exporter& e, INode* node);
int isMirrored(Exporter& e, INode* node);
StretchKey stretchKeyOf(Exporter& e, INode* node);
void quatToAxisAngle(const Quat& q, float& angle, Point3& axis);
