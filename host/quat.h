// Host maths: a quaternion x, y, z, w.
//
// The host's convention is the conjugate of the usual right-handed one: the
// host reads its row-vector matrices the way the published decomposition reads
// column-vector ones, so a rotation of +a about an axis n in the host's row-vector
// sense is the quaternion (-n sin(a/2), cos(a/2)).
#pragma once

#include "host/point3.h"

class Quat {
public:
    float x = 0.0f, y = 0.0f, z = 0.0f, w = 1.0f;

    constexpr Quat() = default;
    constexpr Quat(float ax, float ay, float az, float aw) : x(ax), y(ay), z(az), w(aw) {}

    float& operator[](int i) { return i == 0 ? x : i == 1 ? y : i == 2 ? z : w; }
    float operator[](int i) const { return i == 0 ? x : i == 1 ? y : i == 2 ? z : w; }

    // (0, 0, 0, 1), or its negation, which is the same rotation.
    bool IsIdentity() const;
    // Same rotation within the tolerance: every component of one quaternion lies
    // within tolerance of the other's, or of the other's negation (q and -q are
    // one rotation).
    int Equals(const Quat& other, float tolerance = 1e-6f) const;
    Quat Conjugate() const { return {-x, -y, -z, w}; }
    Quat operator-() const { return {-x, -y, -z, -w}; }
    // Hamilton product.
    Quat operator*(const Quat& b) const;
    // Unit length; the zero quaternion becomes the identity.
    Quat Normalize() const;
    constexpr bool operator==(const Quat& b) const { return x == b.x && y == b.y && z == b.z && w == b.w; }
};

const Quat IdentQuat(0.0f, 0.0f, 0.0f, 1.0f);
