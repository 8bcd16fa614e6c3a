// Shared helpers of the host maths tests.
#pragma once

#include "host/matrix3.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>

constexpr float kPi = std::numbers::pi_v<float>;

// The host's quaternion of a turn by +angle about a unit axis.
inline Quat hostTurn(const Point3& axis, float angle) {
    float s = std::sin(angle / 2);
    return {-axis.x * s, -axis.y * s, -axis.z * s, std::cos(angle / 2)};
}

inline Matrix3 rotationOf(const Quat& q) {
    Matrix3 m;
    QuatToMatrix(q, m);
    return m;
}

// Entry-wise comparison within rel times the largest entry of the row (or
// 1), so that float rounding of large entries does not count as a difference.
inline ::testing::AssertionResult matricesNear(const Matrix3& a, const Matrix3& b, float rel) {
    bool near = true;
    for (int r = 0; r < 4; ++r) {
        float scale = 1.0f;
        for (int c = 0; c < 3; ++c) scale = std::max({scale, std::fabs(a.m[r][c]), std::fabs(b.m[r][c])});
        for (int c = 0; c < 3; ++c) near = near && std::fabs(a.m[r][c] - b.m[r][c]) <= rel * scale;
    }
    if (near) return ::testing::AssertionSuccess();
    auto failure = ::testing::AssertionFailure();
    for (int r = 0; r < 4; ++r) {
        failure << "\n  row " << r << ":";
        for (int c = 0; c < 3; ++c) failure << " " << a.m[r][c];
        failure << "  vs";
        for (int c = 0; c < 3; ++c) failure << " " << b.m[r][c];
    }
    return failure;
}

inline ::testing::AssertionResult pointsNear(const Point3& a, const Point3& b, float tol) {
    if (std::fabs(a.x - b.x) <= tol && std::fabs(a.y - b.y) <= tol && std::fabs(a.z - b.z) <= tol)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << a.x << ", " << a.y << ", " << a.z << ") vs (" << b.x
                                         << ", " << b.y << ", " << b.z << ")";
}

inline float quatLength(const Quat& q) { return std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w); }
