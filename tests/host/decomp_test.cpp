// The polar decomposition: the parts rebuild the matrix, and they come out
// in the canonical form the exporter keys geometry on.
#include "math_checks.h"

#include <algorithm>
#include <cctype>
#include <random>
#include <string>
#include <vector>

namespace {

// Stretch first, then the sign, the rotation and the translation.
Matrix3 rebuild(const AffineParts& p) {
    Matrix3 m(1);
    ApplyScaling(m, ScaleValue(p.k, p.u));
    return m * ScaleMatrix(Point3(p.f, p.f, p.f)) * rotationOf(p.q) * TransMatrix(p.t);
}

AffineParts decompose(const Matrix3& m) {
    AffineParts p;
    decomp_affine(m, &p);
    return p;
}

const Matrix3 kFrame = RotateZMatrix(0.6f) * RotateXMatrix(0.3f);

// A stretch by s along the axes of kFrame.
Matrix3 stretchInFrame(const Point3& s) { return Inverse(kFrame) * ScaleMatrix(s) * kFrame; }

struct Case {
    const char* name;
    Matrix3 m;
    float f;              // expected sign; 0 where a singular matrix leaves it open
    bool rotatedStretch;  // u must differ from the identity
};

const Case kCases[] = {
    {"identity", Matrix3(1), 1, false},
    {"translation", TransMatrix({1.5f, -2.0f, 30.0f}), 1, false},
    {"uniform scale 2", ScaleMatrix({2.0f, 2.0f, 2.0f}), 1, false},
    {"non-uniform scale", ScaleMatrix({1.0f, 2.0f, 3.0f}), 1, false},
    {"rotation about x", RotateXMatrix(0.7f), 1, false},
    {"rotation about y", RotateYMatrix(-1.2f), 1, false},
    {"rotation about z", RotateZMatrix(2.5f), 1, false},
    {"half turn about x", RotateXMatrix(kPi), 1, false},
    {"oblique rotation", rotationOf(hostTurn(Normalize(Point3(1, 2, 3)), 1.1f)), 1, false},
    {"mirror", ScaleMatrix({-1.0f, 1.0f, 1.0f}), -1, false},
    {"mirror, rotation, stretch, translation",
     ScaleMatrix({2.0f, -3.0f, 0.5f}) * RotateXMatrix(0.4f) * RotateZMatrix(1.3f) *
         TransMatrix({5.0f, 6.0f, -7.0f}),
     -1, false},
    {"stretch along a rotated axis",
     stretchInFrame({1.0f, 3.0f, 1.0f}) * RotateXMatrix(0.9f) * TransMatrix({0.0f, 1.0f, 2.0f}), 1, true},
    {"three factors along rotated axes", stretchInFrame({1.0f, 3.0f, 0.5f}) * RotateYMatrix(2.0f), 1, true},
    {"mirrored stretch along rotated axes", stretchInFrame({1.0f, -2.0f, 4.0f}) * RotateZMatrix(-0.5f), -1,
     true},
    {"nearly flat",
     stretchInFrame({3.0f, 1.0f, 2e-4f}) * RotateYMatrix(0.3f) * TransMatrix({1.0f, 1.0f, 1.0f}), 1, true},
    {"flat", ScaleMatrix({1.0f, 2.0f, 0.0f}) * RotateZMatrix(0.5f) * TransMatrix({4.0f, 0.0f, 0.0f}), 0,
     false},
    {"flattened in a rotated frame", stretchInFrame({2.0f, 1.0f, 0.0f}) * RotateXMatrix(1.0f), 0, false},
    {"collapsed to a line", ScaleMatrix({0.0f, 0.0f, 3.0f}) * RotateXMatrix(0.5f), 0, false},
    {"collapsed to a line along -y", ScaleMatrix({0.0f, -3.0f, 0.0f}) * RotateYMatrix(0.5f), 0, false},
    {"collapsed to an oblique line", stretchInFrame({0.0f, 0.0f, -2.0f}) * TransMatrix({1.0f, 0.0f, 0.0f}), 0,
     false},
    {"collapsed to a point", ScaleMatrix({0.0f, 0.0f, 0.0f}) * TransMatrix({1.0f, 2.0f, 3.0f}), 0, false},
};

class Decomposition : public ::testing::TestWithParam<Case> {};

TEST_P(Decomposition, PartsRebuildTheMatrix) {
    const Case& c = GetParam();
    AffineParts p = decompose(c.m);
    EXPECT_TRUE(matricesNear(rebuild(p), c.m, 1e-6f));
}

TEST_P(Decomposition, PartsAreWellFormed) {
    const Case& c = GetParam();
    AffineParts p = decompose(c.m);
    if (c.f != 0) {
        EXPECT_EQ(p.f, c.f);
    } else {
        EXPECT_TRUE(p.f == 1.0f || p.f == -1.0f) << p.f;
    }
    EXPECT_GE(p.k.x, 0.0f);
    EXPECT_GE(p.k.y, 0.0f);
    EXPECT_GE(p.k.z, 0.0f);
    EXPECT_NEAR(quatLength(p.q), 1.0f, 1e-6f);
    EXPECT_NEAR(quatLength(p.u), 1.0f, 1e-6f);
    EXPECT_EQ(p.t, c.m.GetTrans());
    if (c.rotatedStretch) {
        EXPECT_FALSE(p.u.IsIdentity());
    }
}

std::string caseName(const ::testing::TestParamInfo<Case>& param) {
    std::string name;
    for (const char* s = param.param.name; *s; ++s)
        if (std::isalnum(static_cast<unsigned char>(*s))) name += *s;
    return name;
}

INSTANTIATE_TEST_SUITE_P(Matrices, Decomposition, ::testing::ValuesIn(kCases), caseName);

TEST(DecompositionConvention, QuarterTurnAboutZIsTheConjugateQuaternion) {
    AffineParts p = decompose(RotateZMatrix(kPi / 2));
    EXPECT_NEAR(p.q.x, 0.0f, 1e-7f);
    EXPECT_NEAR(p.q.y, 0.0f, 1e-7f);
    EXPECT_NEAR(p.q.z, -0.7071068f, 1e-7f);
    EXPECT_NEAR(p.q.w, 0.7071068f, 1e-7f);
    EXPECT_TRUE(p.u.IsIdentity());
    EXPECT_EQ(p.f, 1.0f);
}

TEST(DecompositionConvention, UniformScaleIsAllStretch) {
    AffineParts p = decompose(ScaleMatrix({2.0f, 2.0f, 2.0f}));
    EXPECT_TRUE(p.q.IsIdentity());
    EXPECT_TRUE(p.u.IsIdentity());
    EXPECT_EQ(p.k, Point3(2.0f, 2.0f, 2.0f));
    EXPECT_EQ(p.f, 1.0f);
}

TEST(DecompositionConvention, MirrorIsTheSignTimesAHalfTurn) {
    AffineParts p = decompose(ScaleMatrix({1.0f, 1.0f, -1.0f}));
    EXPECT_EQ(p.f, -1.0f);
    // -1 on one axis is -1 overall times a half turn about that axis.
    EXPECT_TRUE(p.q.Equals(hostTurn(Point3::ZAxis, kPi), 1e-6f));
    EXPECT_EQ(p.k, Point3(1.0f, 1.0f, 1.0f));
}

// The 24 turns that take the axes onto signed axes.
std::vector<Matrix3> axisTurns() {
    std::vector<Matrix3> turns;
    int perm[3] = {0, 1, 2};
    do {
        for (int signs = 0; signs < 8; ++signs) {
            Point3 rows[3];
            for (int i = 0; i < 3; ++i) rows[i][perm[i]] = (signs >> i & 1) ? -1.0f : 1.0f;
            if (DotProd(rows[0], CrossProd(rows[1], rows[2])) > 0)
                turns.emplace_back(rows[0], rows[1], rows[2], Point3::Origin);
        }
    } while (std::next_permutation(perm, perm + 3));
    return turns;
}

// The stretch rotation is the smallest of the turns that give the same
// stretch: turning its axes onto other axes (and permuting the factors to
// match) never gives a turn by a smaller angle, that is a larger |w|.
TEST(DecompositionCanonicalStretch, StretchRotationIsTheSmallestTurn) {
    const std::vector<Matrix3> turns = axisTurns();
    ASSERT_EQ(turns.size(), 24u);
    std::vector<Matrix3> frames;
    const Matrix3 nudge = rotationOf(hostTurn(Normalize(Point3(1, 2, -1)), 0.1f));
    for (const Matrix3& t : turns) frames.push_back(t * nudge);
    std::mt19937 random(7);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    for (int i = 0; i < 200; ++i) {
        Point3 axis = Normalize(Point3(unit(random), unit(random), unit(random)));
        frames.push_back(rotationOf(hostTurn(axis, kPi * unit(random))));
    }
    const Point3 scales[] = {{1.0f, 2.0f, 3.0f}, {3.0f, 0.5f, 2.0f}, {2.0f, 2.0f, 5.0f},
                             {5.0f, 2.0f, 2.0f}, {2.0f, 5.0f, 2.0f}, {-1.0f, 4.0f, 2.5f}};
    for (std::size_t i = 0; i < frames.size(); ++i) {
        for (const Point3& scale : scales) {
            SCOPED_TRACE(::testing::Message()
                         << "frame " << i << " scale " << scale.x << " " << scale.y << " " << scale.z);
            Matrix3 m = Inverse(frames[i]) * ScaleMatrix(scale) * frames[i] * RotateXMatrix(0.3f);
            AffineParts p = decompose(m);
            ASSERT_TRUE(matricesNear(rebuild(p), m, 1e-6f));
            for (const Matrix3& t : turns)
                ASSERT_LE(std::fabs(MatrixToQuat(t * rotationOf(p.u)).w), std::fabs(p.u.w) + 1e-6f);
        }
    }
}

// Rounding in float transforms must not invent a stretch: a rotated node
// without scale, or with a uniform one, has the identity stretch rotation
// and factors that the exporter's six-digit test sees as unscaled.
TEST(DecompositionCanonicalStretch, RotationsKeepTheIdentityStretch) {
    const Matrix3 rotations[] = {
        RotateXMatrix(0.3f) * RotateYMatrix(1.1f) * RotateZMatrix(-2.0f),
        rotationOf(hostTurn(Normalize(Point3(-1, 4, 2)), 2.9f)) * TransMatrix({3.0f, 2.0f, 1.0f}),
        RotateYMatrix(0.123f) * RotateXMatrix(-0.77f) * RotateYMatrix(2.2f) * RotateZMatrix(0.5f),
    };
    for (const Matrix3& r : rotations) {
        for (float scale : {1.0f, 2.5f}) {
            AffineParts p = decompose(ScaleMatrix({scale, scale, scale}) * r);
            EXPECT_TRUE(p.u.IsIdentity()) << p.u.x << " " << p.u.y << " " << p.u.z << " " << p.u.w;
            EXPECT_TRUE(pointsNear(p.k, Point3(scale, scale, scale), 5e-7f * scale));
            EXPECT_EQ(p.f, 1.0f);
        }
    }
}

// Nodes that differ only in rotation share one geometry, so their stretch
// parts must agree within the tolerances that key the sharing.
TEST(DecompositionCanonicalStretch, SameStretchUnderOtherRotationsGivesTheSameParts) {
    const Matrix3 stretches[] = {
        ScaleMatrix({1.0f, 2.0f, 3.0f}),
        stretchInFrame({1.0f, 3.0f, 0.5f}),
        stretchInFrame({2.0f, 2.0f, 5.0f}),
    };
    for (const Matrix3& s : stretches) {
        AffineParts a = decompose(s * RotateXMatrix(0.4f));
        AffineParts b =
            decompose(s * RotateZMatrix(-2.1f) * RotateYMatrix(0.8f) * TransMatrix({9.0f, 0.0f, 0.0f}));
        EXPECT_TRUE(pointsNear(a.k, b.k, 5e-5f));
        EXPECT_TRUE(a.u.Equals(b.u, 1e-6f)) << a.u.x << " " << a.u.y << " " << a.u.z << " " << a.u.w << " vs "
                                            << b.u.x << " " << b.u.y << " " << b.u.z << " " << b.u.w;
    }
}

}  // namespace
