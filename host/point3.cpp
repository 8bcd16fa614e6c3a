#include "host/point3.h"

const Point3 Point3::Origin(0.0f, 0.0f, 0.0f);
const Point3 Point3::XAxis(1.0f, 0.0f, 0.0f);
const Point3 Point3::YAxis(0.0f, 1.0f, 0.0f);
const Point3 Point3::ZAxis(0.0f, 0.0f, 1.0f);

Point3 Point3::Normalize() const {
    // The length in double, so that tiny vectors neither underflow to zero
    // nor overflow for huge ones.
    double len = std::sqrt(double(x) * x + double(y) * y + double(z) * z);
    if (len == 0.0) return *this;
    return {x / len, y / len, z / len};
}

float DotProd(const Point3& a, const Point3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

Point3 CrossProd(const Point3& a, const Point3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
