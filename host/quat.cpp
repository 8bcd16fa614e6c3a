/*
 * Component-wise quaternion arithmetic that returns new values; the product is not rescaled, so
 * rounding drift over long chains stays until Normalize is called.
 */
#include "host/quat.h"

#include <cmath>

bool Quat::IsIdentity() const { return x == 0.0f && y == 0.0f && z == 0.0f && (w == 1.0f || w == -1.0f); }

int Quat::Equals(const Quat& other, float tolerance) const {
    // One sign serves all four components: w = 1 against w = -1 differs by 2 with sign 1, by 0
    // with sign -1. A NaN component fails both passes.
    auto within = [&](float sign) {
        return std::fabs(x - sign * other.x) <= tolerance && std::fabs(y - sign * other.y) <= tolerance &&
               std::fabs(z - sign * other.z) <= tolerance && std::fabs(w - sign * other.w) <= tolerance;
    };
    return within(1.0f) || within(-1.0f);
}

Quat Quat::operator*(const Quat& b) const {
    return {w * b.x + x * b.w + y * b.z - z * b.y, w * b.y - x * b.z + y * b.w + z * b.x,
            w * b.z + x * b.y - y * b.x + z * b.w, w * b.w - x * b.x - y * b.y - z * b.z};
}

Quat Quat::Normalize() const {
    // Squared in double, since a float square of 1e-30 would underflow to zero and pass for the
    // zero quaternion.
    double len = std::sqrt(double(x) * x + double(y) * y + double(z) * z + double(w) * w);
    if (len == 0.0) return IdentQuat;
    return {float(x / len), float(y / len), float(z / len), float(w / len)};
}
