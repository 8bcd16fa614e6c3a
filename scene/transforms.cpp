// Placeholder until this subsystem lands: keeps the build linking.
#include "scene/transforms.h"
double digitTolerance(int) { return 0.0; }
int pointsNear(const Point3&, const Point3&, int) { return 0; }
int isNearIdentity(Matrix3, int, int) { return 0; }
Matrix3 objectTransform(Exporter&, INode*) { return Matrix3(1); }
Matrix3 localTransform(Exporter&, INode*) { return Matrix3(1); }
int isMirrored(Exporter&, INode*) { return 0; }
StretchKey stretchKeyOf(Exporter&, INode*) { return {}; }
void quatToAxisAngle(const Quat&, float& angle, Point3& axis) { angle = 0; axis = {}; }
