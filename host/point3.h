// Host maths: a point or direction of three floats.
#pragma once

#include <cmath>

class Point3 {
public:
    float x = 0.0f, y = 0.0f, z = 0.0f;

    constexpr Point3() = default;
    // Three overloads let braces hold all floats, all doubles or all ints without a narrowing
    // error; Normalize returns doubles this way. Mixing an int with floats is ambiguous.
    constexpr Point3(float ax, float ay, float az) : x(ax), y(ay), z(az) {}
    constexpr Point3(double ax, double ay, double az) : x(float(ax)), y(float(ay)), z(float(az)) {}
    constexpr Point3(int ax, int ay, int az) : x(float(ax)), y(float(ay)), z(float(az)) {}

    // Any index other than 0 or 1 reaches z; there is no range check.
    float& operator[](int i) { return i == 0 ? x : i == 1 ? y : z; }
    float operator[](int i) const { return i == 0 ? x : i == 1 ? y : z; }

    constexpr Point3 operator-() const { return {-x, -y, -z}; }
    constexpr Point3 operator+(const Point3& b) const { return {x + b.x, y + b.y, z + b.z}; }
    constexpr Point3 operator-(const Point3& b) const { return {x - b.x, y - b.y, z - b.z}; }
    constexpr Point3 operator*(float f) const { return {x * f, y * f, z * f}; }
    constexpr Point3 operator/(float f) const { return {x / f, y / f, z / f}; }
    Point3& operator+=(const Point3& b) {
        x += b.x;
        y += b.y;
        z += b.z;
        return *this;
    }
    Point3& operator-=(const Point3& b) {
        x -= b.x;
        y -= b.y;
        z -= b.z;
        return *this;
    }
    Point3& operator*=(float f) {
        x *= f;
        y *= f;
        z *= f;
        return *this;
    }
    // Exact comparison without tolerance; a NaN component makes a point unequal even to itself.
    constexpr bool operator==(const Point3& b) const { return x == b.x && y == b.y && z == b.z; }

    // Squares in float, so a component beyond about 1.8e19 gives infinity, whereas Normalize works
    // in double.
    float Length() const { return std::sqrt(x * x + y * y + z * z); }
    // Unit vector in the same direction; the zero vector stays zero.
    Point3 Normalize() const;

    // Defined in point3.cpp through a constexpr constructor, so they are ready before dynamic
    // initialisers run.
    static const Point3 Origin;
    static const Point3 XAxis, YAxis, ZAxis;
};

inline constexpr Point3 operator*(float f, const Point3& p) { return p * f; }
float DotProd(const Point3& a, const Point3& b);
// Order matters: XAxis with YAxis gives ZAxis, and swapping the arguments flips the sign.
Point3 CrossProd(const Point3& a, const Point3& b);
inline Point3 Normalize(const Point3& p) { return p.Normalize(); }
