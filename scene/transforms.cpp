// Transform arithmetic of an export. Differences are taken in single
// precision, as the host's floats hold them, and only then widened to double
// for the comparison with the tolerance; every comparison is strict, so a
// difference exactly at the tolerance is not near.
#include "scene/transforms.h"

#include "host/inode.h"
#include "scene/state.h"

#include <cmath>

namespace {

bool nearZero(float difference, double tolerance) {
    // Written as "not at least" so that a difference that is not a number
    // counts as near, as the host's own tests do.
    return !(std::fabs(double(difference)) >= tolerance);
}

}  // namespace

double digitTolerance(int digits) {
    unsigned int exponent = digits < 0 ? 0u - unsigned(digits) : unsigned(digits);
    double power = 1.0;
    for (double base = 10.0; exponent != 0; exponent >>= 1, base *= base)
        if (exponent & 1u) power *= base;
    return 0.5 * (digits > 0 ? 1.0 / power : power);
}

int pointsNear(const Point3& a, const Point3& b, int digits) {
    const double tolerance = digitTolerance(digits);
    for (int i = 0; i < 3; ++i)
        if (!nearZero(a[i] - b[i], tolerance)) return 0;
    return 1;
}

int isNearIdentity(Matrix3 m, int digits, int rotationOnly) {
    if ((m.GetIdentFlags() & MAT_IDENT) == MAT_IDENT) return 1;
    if (!rotationOnly && !pointsNear(m.GetTrans(), Point3(0.0f, 0.0f, 0.0f), digits)) return 0;
    const double tolerance = digitTolerance(digits);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            if (!nearZero(r == c ? m.m[r][c] - 1.0f : m.m[r][c], tolerance)) return 0;
    return 1;
}

Matrix3 objectTransform(const ExportSettings& e, INode* node) { return node->GetObjTMAfterWSM(e.time); }

Matrix3 localTransform(const ExportSettings& e, INode* node) {
    Matrix3 transform = objectTransform(e, node);
    INode* parent = node->GetParentNode();
    // Relative to the parent's object transform, the one its geometry is
    // placed with; a node without a parent (the root itself) has no parent
    // transform to remove.
    if (!parent || parent->IsRootNode()) return transform;
    return transform * Inverse(objectTransform(e, parent));
}

int isMirrored(const ExportSettings& e, INode* node) {
    const Matrix3 transform = objectTransform(e, node);
    if (isNearIdentity(transform, e.precision, 1)) return 0;
    AffineParts parts;
    decomp_affine(transform, &parts);
    return parts.f >= 0.0f ? 0 : 1;
}

Matrix3 rigidPart(const Matrix3& transform) {
    if (transform.IsIdentity()) return transform;
    AffineParts parts;
    decomp_affine(transform, &parts);
    Matrix3 rigid;
    QuatToMatrix(parts.q, rigid);
    rigid.SetTrans(parts.t);
    return rigid;
}

// The decomposition serves the mirroring too, as isMirrored decides it:
// one decomposition a node instead of two.
GeometryKey geometryKeyOf(const ExportSettings& e, INode* node) {
    const Matrix3 transform = objectTransform(e, node);
    AffineParts parts;
    decomp_affine(transform, &parts);
    const int mirrored = isNearIdentity(transform, e.precision, 1) || parts.f >= 0.0f ? 0 : 1;
    return {parts.k, parts.u, mirrored, node->GetMtl()};
}

void quatToAxisAngle(const Quat& q, float& angle, Point3& axis) {
    double x = q.x, y = q.y, z = q.z, w = q.w;
    const double n = std::sqrt(x * x + y * y + z * z + w * w);
    if (n != 0.0) {
        x /= n;
        y /= n;
        z /= n;
        w /= n;
    } else {
        x = y = z = 0.0;
        w = 1.0;
    }
    const double half = std::acos(w);
    angle = float(2.0 * half);
    const double s = std::sin(half);
    if (std::fabs(s) > double(1e-6f)) axis = Point3(float(x / s), float(y / s), float(z / s));
    else axis = Point3(0.0f, 0.0f, 0.0f);
}
