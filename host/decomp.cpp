// The polar decomposition of an affine matrix after Shoemake and Duff
// ("Matrix Animation and Polar Decomposition"; the code of "Polar Matrix
// Decomposition" in Graphics Gems IV), and the quaternion of a rotation matrix.
//
// The host's linear part L acts on row vectors. It is split as L = S * f * R:
// S = V K V^T the symmetric stretch (V's columns its axes, K its factors),
// f the sign of the determinant and R a rotation. The published quaternion
// formulas read a matrix as acting on column vectors, which for the host's
// rotation R is its transpose; their quaternions, conjugated, are the host's.
// Everything is computed in double and rounded to float at the end.

#include "host/matrix3.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

struct Mat {
    double e[3][3] = {};
};

struct Qd {
    double x = 0.0, y = 0.0, z = 0.0, w = 1.0;
};

const double kSqrtHalf = 0.70710678118654752440;

Mat identity() {
    Mat a;
    a.e[0][0] = a.e[1][1] = a.e[2][2] = 1.0;
    return a;
}

Mat transpose(const Mat& a) {
    Mat t;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) t.e[i][j] = a.e[j][i];
    return t;
}

Mat mul(const Mat& a, const Mat& b) {
    Mat c;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            c.e[i][j] = a.e[i][0] * b.e[0][j] + a.e[i][1] * b.e[1][j] + a.e[i][2] * b.e[2][j];
    return c;
}

double dot(const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

void cross(const double* a, const double* b, double* out) {
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

double det(const Mat& a) {
    double c[3];
    cross(a.e[1], a.e[2], c);
    return dot(a.e[0], c);
}

// The cofactor matrix: the inverse transpose times the determinant.
Mat cofactors(const Mat& a) {
    Mat c;
    cross(a.e[1], a.e[2], c.e[0]);
    cross(a.e[2], a.e[0], c.e[1]);
    cross(a.e[0], a.e[1], c.e[2]);
    return c;
}

double maxColumnSum(const Mat& a) {
    double best = 0.0;
    for (int j = 0; j < 3; ++j)
        best = std::max(best, std::fabs(a.e[0][j]) + std::fabs(a.e[1][j]) + std::fabs(a.e[2][j]));
    return best;
}

double maxRowSum(const Mat& a) {
    double best = 0.0;
    for (int i = 0; i < 3; ++i)
        best = std::max(best, std::fabs(a.e[i][0]) + std::fabs(a.e[i][1]) + std::fabs(a.e[i][2]));
    return best;
}

Qd mul(const Qd& a, const Qd& b) {
    return {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
            a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}

Qd conj(const Qd& q) { return {-q.x, -q.y, -q.z, q.w}; }

// The right-handed quaternion of a rotation matrix that acts on column
// vectors. It divides by the largest of |w|, |x|, |y|, |z|, which is at least
// one half, so no rotation loses precision.
Qd quatOfColumnRotation(const Mat& m) {
    const auto& a = m.e;
    Qd q;
    double trace = a[0][0] + a[1][1] + a[2][2];
    if (trace >= 0.0) {
        double s = std::sqrt(trace + 1.0);
        q.w = 0.5 * s;
        s = 0.5 / s;
        q.x = (a[2][1] - a[1][2]) * s;
        q.y = (a[0][2] - a[2][0]) * s;
        q.z = (a[1][0] - a[0][1]) * s;
        return q;
    }
    int i = 0;
    if (a[1][1] > a[0][0]) i = 1;
    if (a[2][2] > a[i][i]) i = 2;
    int j = (i + 1) % 3, k = (i + 2) % 3;
    double v[3];
    double s = std::sqrt(a[i][i] - (a[j][j] + a[k][k]) + 1.0);
    v[i] = 0.5 * s;
    s = 0.5 / s;
    v[j] = (a[i][j] + a[j][i]) * s;
    v[k] = (a[k][i] + a[i][k]) * s;
    q.w = (a[k][j] - a[j][k]) * s;
    q.x = v[0];
    q.y = v[1];
    q.z = v[2];
    return q;
}

// The host's quaternion of its own (row-vector) rotation matrix.
Quat hostQuatOf(const Mat& rotation) {
    Qd q = quatOfColumnRotation(transpose(rotation));
    double n = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    if (!(n > 0.0)) return IdentQuat;
    return {float(-q.x / n), float(-q.y / n), float(-q.z / n), float(q.w / n)};
}

// --- Orthogonal factor of a singular matrix (Householder reflections) ---

// The column of the entry of largest magnitude, or -1 for the zero matrix.
int maxEntryColumn(const Mat& a) {
    double best = 0.0;
    int col = -1;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            if (std::fabs(a.e[i][j]) > best) {
                best = std::fabs(a.e[i][j]);
                col = j;
            }
    return col;
}

// u such that the reflection I - u u^T takes v onto the z axis.
void makeReflector(const double* v, double* u) {
    double len = std::sqrt(dot(v, v));
    u[0] = v[0];
    u[1] = v[1];
    u[2] = v[2] + (v[2] < 0.0 ? -len : len);
    double s = std::sqrt(2.0 / dot(u, u));
    for (int i = 0; i < 3; ++i) u[i] *= s;
}

// a = (I - u u^T) a
void reflectColumns(Mat& a, const double* u) {
    for (int j = 0; j < 3; ++j) {
        double s = u[0] * a.e[0][j] + u[1] * a.e[1][j] + u[2] * a.e[2][j];
        for (int i = 0; i < 3; ++i) a.e[i][j] -= u[i] * s;
    }
}

// a = a (I - u u^T)
void reflectRows(Mat& a, const double* u) {
    for (int i = 0; i < 3; ++i) {
        double s = dot(u, a.e[i]);
        for (int j = 0; j < 3; ++j) a.e[i][j] -= u[j] * s;
    }
}

Mat orthogonalFactorRank1(Mat a) {
    Mat q = identity();
    int col = maxEntryColumn(a);
    if (col < 0) return q;  // the zero matrix: any rotation will do
    double v[3] = {a.e[0][col], a.e[1][col], a.e[2][col]}, u1[3], u2[3];
    makeReflector(v, u1);
    reflectColumns(a, u1);
    makeReflector(a.e[2], u2);
    reflectRows(a, u2);
    if (a.e[2][2] < 0.0) q.e[2][2] = -1.0;
    reflectColumns(q, u1);
    reflectRows(q, u2);
    return q;
}

// a has rank 2 or less and c is its cofactor matrix.
Mat orthogonalFactorRank2(Mat a, const Mat& c) {
    int col = maxEntryColumn(c);
    if (col < 0) return orthogonalFactorRank1(a);
    double v[3] = {c.e[0][col], c.e[1][col], c.e[2][col]}, u1[3], u2[3], n[3];
    makeReflector(v, u1);
    reflectColumns(a, u1);
    cross(a.e[0], a.e[1], n);
    makeReflector(n, u2);
    reflectRows(a, u2);
    // What is left is a 2 by 2 block; take the rotation or reflection that
    // makes it symmetric.
    double w = a.e[0][0], x = a.e[0][1], y = a.e[1][0], z = a.e[1][1];
    Mat q;
    if (w * z > x * y) {
        double co = z + w, si = y - x, d = std::hypot(co, si);
        co /= d;
        si /= d;
        q.e[0][0] = q.e[1][1] = co;
        q.e[1][0] = si;
        q.e[0][1] = -si;
    } else {
        double co = z - w, si = y + x, d = std::hypot(co, si);
        co /= d;
        si /= d;
        q.e[1][1] = co;
        q.e[0][0] = -co;
        q.e[0][1] = q.e[1][0] = si;
    }
    q.e[2][2] = 1.0;
    reflectColumns(q, u1);
    reflectRows(q, u2);
    return q;
}

// --- The three steps of the decomposition ---

// The orthogonal polar factor of a: the limit of averaging a with its inverse
// transpose, each scaled by norms so that it converges in a few steps even
// for a badly conditioned a (Higham's scaled Newton iteration).
Mat orthogonalFactor(const Mat& a) {
    Mat x = a;
    for (int step = 0; step < 64; ++step) {
        Mat c = cofactors(x);
        double d = dot(x.e[0], c.e[0]);
        if (d == 0.0) return orthogonalFactorRank2(x, c);
        double gamma = std::sqrt(
            std::sqrt(maxColumnSum(c) * maxRowSum(c) / (maxColumnSum(x) * maxRowSum(x))) / std::fabs(d));
        double g1 = 0.5 * gamma, g2 = 0.5 / (gamma * d);
        Mat next, change;
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) {
                next.e[i][j] = g1 * x.e[i][j] + g2 * c.e[i][j];
                change.e[i][j] = x.e[i][j] - next.e[i][j];
            }
        x = next;
        // The error after a step is about the square of the change it made.
        if (!(maxColumnSum(change) > maxColumnSum(x) * 1e-9)) break;
    }
    return x;
}

// Jacobi's method for the symmetric s = v diag(k) v^T; v is a rotation.
void symmetricEigen(const Mat& s, Mat& v, double k[3]) {
    v = identity();
    double diag[3] = {s.e[0][0], s.e[1][1], s.e[2][2]};
    // off[i] couples the two axes other than i.
    double off[3] = {s.e[1][2], s.e[2][0], s.e[0][1]};
    for (int sweep = 0; sweep < 20; ++sweep) {
        if (std::fabs(off[0]) + std::fabs(off[1]) + std::fabs(off[2]) == 0.0) break;
        for (int i = 2; i >= 0; --i) {
            if (off[i] == 0.0) continue;
            int p = (i + 1) % 3, q = (p + 1) % 3;
            double h = diag[q] - diag[p], t;
            if (std::fabs(h) + 100.0 * std::fabs(off[i]) == std::fabs(h)) {
                t = off[i] / h;
            } else {
                double theta = 0.5 * h / off[i];
                t = 1.0 / (std::fabs(theta) + std::sqrt(theta * theta + 1.0));
                if (theta < 0.0) t = -t;
            }
            double c = 1.0 / std::sqrt(t * t + 1.0), sn = t * c, tau = sn / (c + 1.0);
            double ta = t * off[i];
            off[i] = 0.0;
            diag[p] -= ta;
            diag[q] += ta;
            double offq = off[q];
            off[q] -= sn * (off[p] + tau * off[q]);
            off[p] += sn * (offq - tau * off[p]);
            for (int j = 0; j < 3; ++j) {
                double a = v.e[j][p], b = v.e[j][q];
                v.e[j][p] -= sn * (b + tau * a);
                v.e[j][q] += sn * (a - tau * b);
            }
        }
    }
    for (int i = 0; i < 3; ++i) k[i] = diag[i];
}

// Left: (k1, k2, k0); right: (k2, k0, k1).
void cycle(double k[3], bool left) {
    double k0 = k[0], k1 = k[1], k2 = k[2];
    k[0] = left ? k1 : k2;
    k[1] = left ? k2 : k0;
    k[2] = left ? k0 : k1;
}

// Which stretch factors count as equal: 3 when all do, the index of the odd
// one out when two do, -1 otherwise. Float input leaves noise of a few units
// in the last place in the factors; the axes of factors that differ only by
// noise are arbitrary, so such factors count as equal and their axes are
// then chosen canonically.
int equalFactors(const double k[3]) {
    double tol = 1e-5 * std::max({std::fabs(k[0]), std::fabs(k[1]), std::fabs(k[2])});
    bool xy = std::fabs(k[0] - k[1]) <= tol;
    bool xz = std::fabs(k[0] - k[2]) <= tol;
    bool yz = std::fabs(k[1] - k[2]) <= tol;
    if (xy + xz + yz >= 2) return 3;
    if (xy) return 2;
    if (xz) return 1;
    if (yz) return 0;
    return -1;
}

// Given the stretch rotation u (right-handed convention) and its factors k,
// u p for the rotation p among those that permute the axes, and turn freely
// in the plane of equal factors, for which u p is the smallest turn; k is
// permuted to go with u p. This is the published "snuggle", except that
// factors count as equal within rounding, and three equal ones give exactly
// the identity: a uniform stretch has no axes of its own.
Qd snuggle(Qd u, double k[3]) {
    int odd = equalFactors(k);
    if (odd == 3) return Qd{};
    if (odd >= 0) {
        // Bring the odd axis to z, then turn about z as far as helps.
        Qd toZ;
        if (odd == 0) {
            toZ = {0.0, kSqrtHalf, 0.0, kSqrtHalf};
            std::swap(k[0], k[2]);
        } else if (odd == 1) {
            toZ = {kSqrtHalf, 0.0, 0.0, kSqrtHalf};
            std::swap(k[1], k[2]);
        }
        Qd q = conj(mul(u, toZ));
        double mag[3] = {q.z * q.z + q.w * q.w - 0.5, q.x * q.z - q.y * q.w, q.y * q.z + q.x * q.w};
        bool neg[3];
        for (int i = 0; i < 3; ++i) {
            neg[i] = mag[i] < 0.0;
            mag[i] = std::fabs(mag[i]);
        }
        int win = mag[0] > mag[1] ? (mag[0] > mag[2] ? 0 : 2) : (mag[1] > mag[2] ? 1 : 2);
        Qd p;
        if (win == 0) {
            p = neg[0] ? Qd{1.0, 0.0, 0.0, 0.0} : Qd{0.0, 0.0, 0.0, 1.0};
        } else if (win == 1) {
            p = neg[1] ? Qd{0.5, 0.5, -0.5, -0.5} : Qd{0.5, 0.5, 0.5, 0.5};
            cycle(k, false);
        } else {
            p = neg[2] ? Qd{-0.5, 0.5, -0.5, -0.5} : Qd{0.5, 0.5, 0.5, -0.5};
            cycle(k, true);
        }
        Qd qp = mul(q, p);
        double t = std::sqrt(mag[win] + 0.5);
        p = mul(p, Qd{0.0, 0.0, -qp.z / t, qp.w / t});
        return mul(u, mul(toZ, conj(p)));
    }
    // All factors differ: the nearest of the 24 axis permutations, found from
    // the largest components of u.
    double qa[4] = {u.x, u.y, u.z, u.w}, pa[4] = {0.0, 0.0, 0.0, 0.0};
    bool neg[4];
    bool parity = false;
    for (int i = 0; i < 4; ++i) {
        neg[i] = qa[i] < 0.0;
        qa[i] = std::fabs(qa[i]);
        parity ^= neg[i];
    }
    int hi = 0;
    for (int i = 1; i < 4; ++i)
        if (qa[i] > qa[hi]) hi = i;
    int lo = hi == 0 ? 1 : 0;
    for (int i = 0; i < 4; ++i)
        if (i != hi && qa[i] > qa[lo]) lo = i;
    double all = 0.5 * (qa[0] + qa[1] + qa[2] + qa[3]);
    double two = kSqrtHalf * (qa[hi] + qa[lo]);
    double big = qa[hi];
    auto sgn = [&](int i, double value) { return neg[i] ? -value : value; };
    if (all > two && all > big) {
        // A third of a turn about a diagonal: the factors cycle.
        for (int i = 0; i < 4; ++i) pa[i] = sgn(i, 0.5);
        cycle(k, parity);
    } else if (all <= two && two > big) {
        // A quarter turn about an axis, or a half turn about the diagonal of
        // two axes: two factors swap.
        pa[hi] = sgn(hi, kSqrtHalf);
        pa[lo] = sgn(lo, kSqrtHalf);
        if (lo > hi) std::swap(lo, hi);
        if (hi == 3) {
            const int next[3] = {1, 2, 0};
            hi = next[lo];
            lo = 3 - hi - lo;
        }
        std::swap(k[hi], k[lo]);
    } else {
        pa[hi] = sgn(hi, 1.0);
    }
    return mul(u, Qd{-pa[0], -pa[1], -pa[2], pa[3]});
}

}  // namespace

Quat MatrixToQuat(const Matrix3& m) {
    Mat r;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) r.e[i][j] = m.m[i][j];
    return hostQuatOf(r);
}

void decomp_affine(Matrix3 A, AffineParts* parts) {
    Mat l;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) l.e[i][j] = A.m[i][j];
    parts->t = A.GetTrans();

    // L = S R with R orthogonal; a mirroring R becomes a rotation times -1.
    Mat r = orthogonalFactor(l);
    Mat s = mul(l, transpose(r));
    for (int i = 0; i < 3; ++i)
        for (int j = i + 1; j < 3; ++j) s.e[i][j] = s.e[j][i] = 0.5 * (s.e[i][j] + s.e[j][i]);
    parts->f = 1.0f;
    if (det(r) < 0.0) {
        for (auto& row : r.e)
            for (double& v : row) v = -v;
        parts->f = -1.0f;
    }
    parts->q = hostQuatOf(r);

    // S = V K V^T. The host's stretch rotation is the one whose matrix has
    // the axes in its rows, V^T; its column-vector form is V itself.
    Mat v;
    double k[3];
    symmetricEigen(s, v, k);
    Qd u = snuggle(quatOfColumnRotation(v), k);
    double n = std::sqrt(u.x * u.x + u.y * u.y + u.z * u.z + u.w * u.w);
    parts->u = Quat(float(-u.x / n), float(-u.y / n), float(-u.z / n), float(u.w / n));
    // S is positive semi-definite; a factor of a singular matrix can come out
    // as a rounding error below zero.
    parts->k = Point3(std::max(k[0], 0.0), std::max(k[1], 0.0), std::max(k[2], 0.0));
}
