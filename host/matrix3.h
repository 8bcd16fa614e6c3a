// Host maths: the 4x3 affine matrix used with row vectors.
//
// Rows 0..2 are the linear part, row 3 the translation; a point p maps to
// p * M, so in A * B the transform A applies first. The flags word caches
// what is known to be the identity: a matrix with all three bits set is the
// identity without looking at its entries.
#pragma once

#include "host/point3.h"
#include "host/quat.h"

#include <cstdint>

enum : std::uint32_t {
    POS_IDENT = 1,  // translation is zero
    ROT_IDENT = 2,  // no rotation
    SCL_IDENT = 4,  // no scale
    MAT_IDENT = POS_IDENT | ROT_IDENT | SCL_IDENT,
};

class Matrix3 {
public:
    float m[4][3];

    // A matrix with all flags cleared and entries zero.
    Matrix3();
    // Matrix3(1) is the identity with its flags set, as IdentityMatrix makes it;
    // Matrix3(0) is the zero matrix.
    explicit Matrix3(int identity);
    Matrix3(const Point3& row0, const Point3& row1, const Point3& row2, const Point3& row3);

    void IdentityMatrix();
    void Zero();

    Point3 GetRow(int i) const { return {m[i][0], m[i][1], m[i][2]}; }
    // Setting entries clears every identity flag: the flags only ever promise.
    void SetRow(int i, const Point3& p);
    Point3 GetTrans() const { return GetRow(3); }
    void SetTrans(const Point3& p);  // clears POS_IDENT; the linear part keeps its flags
    void NoTrans();                  // zero translation, sets POS_IDENT

    std::uint32_t GetIdentFlags() const { return flags; }
    void SetIdentFlags(std::uint32_t f) { flags = f; }
    void ClearIdentFlag(std::uint32_t f) { flags &= ~f; }
    bool IsIdentity() const { return (flags & MAT_IDENT) == MAT_IDENT; }

    // In place inverse of the affine matrix; a singular matrix becomes the
    // zero matrix with its flags cleared.
    void Invert();

    Matrix3 operator*(const Matrix3& b) const;
    Matrix3& operator*=(const Matrix3& b) { return *this = *this * b; }

    // p * M for each point, in place.
    void TransformPoints(Point3* points, int count) const;
    Point3 PointTransform(const Point3& p) const;
    Point3 VectorTransform(const Point3& v) const;  // linear part only

    // Entry-wise equality of the 12 numbers (flags ignored).
    bool Equals(const Matrix3& b, float epsilon = 1e-6f) const;

private:
    std::uint32_t flags = 0;
};

Point3 operator*(const Point3& p, const Matrix3& m);
Matrix3 Inverse(const Matrix3& m);

// Builders of the host, each giving a matrix with the right flags.
Matrix3 TransMatrix(const Point3& p);
Matrix3 ScaleMatrix(const Point3& s);
Matrix3 RotateXMatrix(float angle);
Matrix3 RotateYMatrix(float angle);
Matrix3 RotateZMatrix(float angle);
// The rotation matrix of a quaternion in the host's convention, and back.
void QuatToMatrix(const Quat& q, Matrix3& m);
Quat MatrixToQuat(const Matrix3& m);

// A stretch: scale factors s along the axes of the rotation q.
struct ScaleValue {
    Point3 s{1.0f, 1.0f, 1.0f};
    Quat q;
    ScaleValue() = default;
    ScaleValue(const Point3& as, const Quat& aq) : s(as), q(aq) {}
};

// m = stretch * m: scaling by s along the axes of q applied before m
// (conjugate(q) rotation, scale, q rotation).
void ApplyScaling(Matrix3& m, const ScaleValue& v);

// The polar decomposition of an affine matrix (Shoemake and Duff, Graphics
// Gems IV): as applied to a point, stretch (k along the axes of u), then the
// sign f, then the rotation q, then the translation t.
struct AffineParts {
    Point3 t;  // translation
    Quat q;    // essential rotation
    Quat u;    // stretch rotation
    Point3 k;  // stretch factors
    float f;   // sign of the determinant, 1 or -1
};

void decomp_affine(Matrix3 A, AffineParts* parts);
