#include "host/matrix3.h"

#include <cmath>

Matrix3::Matrix3() { Zero(); }

Matrix3::Matrix3(int identity) {
    if (identity) IdentityMatrix();
    else Zero();
}

Matrix3::Matrix3(const Point3& row0, const Point3& row1, const Point3& row2, const Point3& row3) {
    SetRow(0, row0);
    SetRow(1, row1);
    SetRow(2, row2);
    SetRow(3, row3);
}

void Matrix3::IdentityMatrix() {
    Zero();
    m[0][0] = m[1][1] = m[2][2] = 1.0f;
    flags = MAT_IDENT;
}

void Matrix3::Zero() {
    for (auto& row : m) row[0] = row[1] = row[2] = 0.0f;
    flags = 0;
}

void Matrix3::SetRow(int i, const Point3& p) {
    m[i][0] = p.x;
    m[i][1] = p.y;
    m[i][2] = p.z;
    flags = 0;
}

void Matrix3::SetTrans(const Point3& p) {
    m[3][0] = p.x;
    m[3][1] = p.y;
    m[3][2] = p.z;
    // The linear part is untouched, so its promises still hold.
    flags &= ~POS_IDENT;
}

void Matrix3::NoTrans() {
    m[3][0] = m[3][1] = m[3][2] = 0.0f;
    flags |= POS_IDENT;
}

void Matrix3::Invert() {
    // Cofactors in double: the inverse of a nearly singular transform stays
    // usable where a float determinant would lose every digit.
    double a[3][3];
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) a[r][c] = m[r][c];
    double cof[3][3];
    for (int r = 0; r < 3; ++r) {
        int r1 = (r + 1) % 3, r2 = (r + 2) % 3;
        for (int c = 0; c < 3; ++c) {
            int c1 = (c + 1) % 3, c2 = (c + 2) % 3;
            cof[r][c] = a[r1][c1] * a[r2][c2] - a[r1][c2] * a[r2][c1];
        }
    }
    double det = a[0][0] * cof[0][0] + a[0][1] * cof[0][1] + a[0][2] * cof[0][2];
    if (det == 0.0 || !std::isfinite(det)) {
        Zero();
        return;
    }
    // The inverse of the linear part is the transposed cofactor matrix over
    // the determinant; the translation is undone after it: -t * inverse.
    double inv[3][3];
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) inv[r][c] = cof[c][r] / det;
    double t[3] = {m[3][0], m[3][1], m[3][2]};
    for (int c = 0; c < 3; ++c) {
        m[3][c] = float(-(t[0] * inv[0][c] + t[1] * inv[1][c] + t[2] * inv[2][c]));
        for (int r = 0; r < 3; ++r) m[r][c] = float(inv[r][c]);
    }
    // Each flag survives inversion: no translation, no rotation and no scale
    // are all kept by the inverse, so the flags are left as they were.
}

Matrix3 Matrix3::operator*(const Matrix3& b) const {
    Matrix3 c;
    for (int col = 0; col < 3; ++col) {
        for (int r = 0; r < 4; ++r)
            c.m[r][col] = m[r][0] * b.m[0][col] + m[r][1] * b.m[1][col] + m[r][2] * b.m[2][col];
        c.m[3][col] += b.m[3][col];
    }
    // Flags only where they are certain. With one factor's linear part the
    // identity, the product's linear part is exactly the other's; without
    // translation in this matrix the product's translation is exactly b's.
    // Anything else may be the identity by chance only and stays unflagged.
    const std::uint32_t linear = ROT_IDENT | SCL_IDENT;
    if ((flags & linear) == linear) c.flags |= b.flags & linear;
    else if ((b.flags & linear) == linear) c.flags |= flags & linear;
    if (flags & b.flags & POS_IDENT) c.flags |= POS_IDENT;
    return c;
}

void Matrix3::TransformPoints(Point3* points, int count) const {
    for (int i = 0; i < count; ++i) points[i] = PointTransform(points[i]);
}

Point3 Matrix3::PointTransform(const Point3& p) const { return VectorTransform(p) + GetTrans(); }

Point3 Matrix3::VectorTransform(const Point3& v) const {
    return {v.x * m[0][0] + v.y * m[1][0] + v.z * m[2][0], v.x * m[0][1] + v.y * m[1][1] + v.z * m[2][1],
            v.x * m[0][2] + v.y * m[1][2] + v.z * m[2][2]};
}

bool Matrix3::Equals(const Matrix3& b, float epsilon) const {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 3; ++c)
            if (!(std::fabs(m[r][c] - b.m[r][c]) <= epsilon)) return false;
    return true;
}

Point3 operator*(const Point3& p, const Matrix3& m) { return m.PointTransform(p); }

Matrix3 Inverse(const Matrix3& m) {
    Matrix3 inv = m;
    inv.Invert();
    return inv;
}

Matrix3 TransMatrix(const Point3& p) {
    Matrix3 t(1);
    t.SetTrans(p);
    return t;
}

Matrix3 ScaleMatrix(const Point3& s) {
    Matrix3 t(1);
    t.m[0][0] = s.x;
    t.m[1][1] = s.y;
    t.m[2][2] = s.z;
    t.ClearIdentFlag(SCL_IDENT);
    return t;
}

// A right-handed turn by +angle about one axis, for row vectors: row i is
// the image of axis i, so the next axis after `axis` turns towards the one
// after that (x onto y for a turn about z).
static Matrix3 rotation(int axis, float angle) {
    int i = (axis + 1) % 3, j = (axis + 2) % 3;
    float c = std::cos(angle), s = std::sin(angle);
    Matrix3 t(1);
    t.m[i][i] = c;
    t.m[i][j] = s;
    t.m[j][i] = -s;
    t.m[j][j] = c;
    t.ClearIdentFlag(ROT_IDENT);
    return t;
}

Matrix3 RotateXMatrix(float angle) { return rotation(0, angle); }
Matrix3 RotateYMatrix(float angle) { return rotation(1, angle); }
Matrix3 RotateZMatrix(float angle) { return rotation(2, angle); }

void QuatToMatrix(const Quat& q, Matrix3& m) {
    // The usual rotation matrix of q, stored as the host's row-vector matrix:
    // that is what makes the host's quaternions the conjugates of the usual
    // ones. Scaled by 2/|q|^2 so that a quaternion off unit length still
    // gives a rotation.
    double x = q.x, y = q.y, z = q.z, w = q.w;
    double n = x * x + y * y + z * z + w * w;
    double s = n > 0.0 ? 2.0 / n : 0.0;
    double r[3][3] = {
        {1.0 - s * (y * y + z * z), s * (x * y - w * z), s * (x * z + w * y)},
        {s * (x * y + w * z), 1.0 - s * (x * x + z * z), s * (y * z - w * x)},
        {s * (x * z - w * y), s * (y * z + w * x), 1.0 - s * (x * x + y * y)},
    };
    m.IdentityMatrix();
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) m.m[i][j] = float(r[i][j]);
    m.ClearIdentFlag(ROT_IDENT);
}

void ApplyScaling(Matrix3& m, const ScaleValue& v) {
    Matrix3 toAxes, fromAxes;
    QuatToMatrix(v.q.Conjugate(), toAxes);
    QuatToMatrix(v.q, fromAxes);
    m = toAxes * ScaleMatrix(v.s) * fromAxes * m;
}
