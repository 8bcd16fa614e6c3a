// Matrix3: the row-vector conventions of the builders and the product, the
// inverse, the stretch, and what the identity flags promise.
#include "math_checks.h"

namespace {

// --- Conventions ---

struct Turn {
    // Builds the turn from an angle in radians, so kPi / 2 is a quarter turn.
    Matrix3 (*build)(float);
    Point3 axis, from, onto;  // a quarter turn takes `from` onto `onto`
};

// The axes run cyclically through each row (x, y, z, then y, z, x, then z, x, y), which makes
// `onto` the cross product of `axis` and `from`. Swapping `from` and `onto` in a row would
// describe a left-handed turn.
const Turn kTurns[] = {
    {RotateXMatrix, Point3::XAxis, Point3::YAxis, Point3::ZAxis},
    {RotateYMatrix, Point3::YAxis, Point3::ZAxis, Point3::XAxis},
    {RotateZMatrix, Point3::ZAxis, Point3::XAxis, Point3::YAxis},
};

TEST(MatrixRotation, QuarterTurnsAreRightHandedForRowVectors) {
    for (const Turn& t : kTurns) {
        Matrix3 m = t.build(kPi / 2);
        EXPECT_TRUE(pointsNear(t.from * m, t.onto, 1e-7f));
        EXPECT_TRUE(pointsNear(t.axis * m, t.axis, 1e-7f));
    }
    // For row vectors, row i is the image of axis i: x goes to y, and y goes to -x. The
    // transposed, column-vector form of the same turn would have (0, -1, 0) in row 0.
    Matrix3 z = RotateZMatrix(kPi / 2);
    EXPECT_TRUE(pointsNear(z.GetRow(0), Point3(0, 1, 0), 1e-7f));
    EXPECT_TRUE(pointsNear(z.GetRow(1), Point3(-1, 0, 0), 1e-7f));
}

TEST(MatrixRotation, AxisTurnsAgreeWithTheirQuaternions) {
    for (const Turn& t : kTurns) {
        // Half the angle goes into the quaternion, so 3.0 leaves w at about 0.07 and kPi leaves it
        // near zero. There the vector part alone must carry the rotation.
        for (float angle : {0.5f, -1.3f, kPi / 2, 3.0f, kPi}) {
            Quat q = hostTurn(t.axis, angle);
            Matrix3 m = t.build(angle);
            EXPECT_TRUE(matricesNear(rotationOf(q), m, 1e-6f)) << angle;
            EXPECT_TRUE(MatrixToQuat(m).Equals(q, 1e-6f)) << angle;
        }
    }
}

TEST(MatrixRotation, QuaternionRoundTripsThroughItsMatrix) {
    // Each of w, x, y, z in turn the largest component.
    const Quat quats[] = {
        Quat(0.1f, -0.2f, 0.3f, 0.9f).Normalize(),
        Quat(0.9f, 0.3f, -0.2f, 0.1f).Normalize(),
        Quat(-0.2f, 0.9f, 0.1f, -0.3f).Normalize(),
        Quat(0.3f, 0.1f, -0.9f, 0.2f).Normalize(),
        Quat(0.0f, 0.0f, 1.0f, 0.0f),
    };
    for (const Quat& q : quats) {
        // q and -q give the same matrix, so the matrix does not record which of the two it came
        // from.
        EXPECT_TRUE(MatrixToQuat(rotationOf(q)).Equals(q, 1e-6f))
            << q.x << " " << q.y << " " << q.z << " " << q.w;
        // Length does not matter to the rotation.
        Quat twice(2 * q.x, 2 * q.y, 2 * q.z, 2 * q.w);
        // Doubling q multiplies each product of two components by four, so the conversion has to
        // divide by the squared length to give the same matrix.
        EXPECT_TRUE(matricesNear(rotationOf(twice), rotationOf(q), 1e-6f));
    }
}

TEST(MatrixRotation, QuaternionProductComposesInMatrixOrder) {
    Quat a = hostTurn(Point3::XAxis, 0.7f), b = hostTurn(Normalize(Point3(1, 1, 0)), -1.9f);
    // The two axes differ and the turns do not commute, so a product composed the other way round
    // would fail here. hostTurn negates the vector part, and conjugation reverses the order of a
    // quaternion product; that is how a * b can mean a first.
    EXPECT_TRUE(matricesNear(rotationOf(a * b), rotationOf(a) * rotationOf(b), 1e-6f));
}

TEST(MatrixProduct, LeftFactorAppliesFirst) {
    Matrix3 m = TransMatrix({1.0f, 2.0f, 3.0f}) * ScaleMatrix({2.0f, 2.0f, 2.0f});
    // Translating first gives (1 + 1) * 2 = 4 in x; scaling first would give 1 * 2 + 1 = 3. A
    // vector has no position, so the next check sees the scale alone.
    EXPECT_EQ(m.PointTransform({1.0f, 1.0f, 1.0f}), Point3(4.0f, 6.0f, 8.0f));
    EXPECT_EQ(m.VectorTransform({1.0f, 1.0f, 1.0f}), Point3(2.0f, 2.0f, 2.0f));
    Point3 pts[2] = {{0.0f, 0.0f, 0.0f}, {1.0f, 0.0f, -1.0f}};
    // Overwrites the array in place: (1, 0, -1) moves to (2, 2, 2) and doubles to (4, 4, 4).
    m.TransformPoints(pts, 2);
    EXPECT_EQ(pts[0], Point3(2.0f, 4.0f, 6.0f));
    EXPECT_EQ(pts[1], Point3(4.0f, 4.0f, 4.0f));
    EXPECT_EQ(Point3(1.0f, 0.0f, -1.0f) * m, pts[1]);
}

TEST(MatrixInverse, UndoesTheTransform) {
    const Matrix3 ms[] = {
        TransMatrix({1.0f, -2.0f, 3.0f}),
        ScaleMatrix({2.0f, -3.0f, 0.5f}) * RotateXMatrix(0.4f) * TransMatrix({5.0f, 6.0f, -7.0f}),
        ScaleMatrix({1.0f, 1.0f, 0.05f}) * RotateYMatrix(0.3f) * TransMatrix({1.0f, 1.0f, 1.0f}),
    };
    for (const Matrix3& m : ms) {
        // Multiplying on both sides checks the translation too, which the inverse must carry back
        // through the inverted linear part. The third matrix squeezes z to 0.05, so its inverse
        // has entries near 20 that magnify rounding.
        EXPECT_TRUE(matricesNear(m * Inverse(m), Matrix3(1), 1e-5f));
        EXPECT_TRUE(matricesNear(Inverse(m) * m, Matrix3(1), 1e-5f));
    }
}

TEST(MatrixInverse, SingularBecomesZeroWithoutFlags) {
    Matrix3 m = ScaleMatrix({1.0f, 0.0f, 2.0f}) * TransMatrix({1.0f, 2.0f, 3.0f});
    // The zero y factor makes the determinant zero. The translation row is cleared as well, and no
    // flag may survive, since a zero matrix is no identity in any part.
    m.Invert();
    EXPECT_TRUE(m.Equals(Matrix3(), 0.0f));
    EXPECT_EQ(m.GetIdentFlags(), 0u);
}

TEST(MatrixStretch, ScalesAlongTheAxesOfItsRotation) {
    // The stretch rotation turns its y axis onto -x, so 3 along it is 3 along x.
    Matrix3 m(1);
    // Traced for x: undoing the turn takes x to -y, the factor makes it -3y, and the turn brings
    // it back as 3x.
    ApplyScaling(m, ScaleValue({1.0f, 3.0f, 1.0f}, hostTurn(Point3::ZAxis, kPi / 2)));
    EXPECT_TRUE(matricesNear(m, ScaleMatrix({3.0f, 1.0f, 1.0f}), 1e-6f));
}

TEST(MatrixStretch, AppliesBeforeTheMatrix) {
    ScaleValue v({2.0f, 1.0f, 1.0f}, hostTurn(Point3::XAxis, 0.5f));
    Matrix3 m = RotateZMatrix(0.8f) * TransMatrix({1.0f, 2.0f, 3.0f});
    Matrix3 stretch(1);
    ApplyScaling(stretch, v);
    ApplyScaling(m, v);
    EXPECT_TRUE(matricesNear(m, stretch * RotateZMatrix(0.8f) * TransMatrix({1.0f, 2.0f, 3.0f}), 1e-6f));
    // Compared exactly, since a stretch placed before the matrix never touches its translation.
    // Applied last, it would double the x of 1 to 2.
    EXPECT_EQ(m.GetTrans(), Point3(1.0f, 2.0f, 3.0f));
}

TEST(MatrixEquals, ComparesEntriesWithinEpsilonIgnoringFlags) {
    Matrix3 a(1), b(Point3(1, 0, 0), Point3(0, 1, 0), Point3(0, 0, 1), Point3(0, 0, 0));
    // The entries agree although only `a` carries identity flags.
    EXPECT_TRUE(a.Equals(b));
    b.m[3][1] = 1e-3f;
    EXPECT_FALSE(a.Equals(b));
    EXPECT_TRUE(a.Equals(b, 2e-3f));
}

// --- Identity flags ---

const std::uint32_t kLinear = ROT_IDENT | SCL_IDENT;

TEST(MatrixFlags, IdentityHasAllAndZeroNone) {
    EXPECT_EQ(Matrix3(1).GetIdentFlags(), MAT_IDENT);
    EXPECT_TRUE(Matrix3(1).IsIdentity());
    // Starts from a rotation so that IdentityMatrix has both entries and flags to restore.
    Matrix3 m = RotateXMatrix(1.0f);
    m.IdentityMatrix();
    EXPECT_EQ(m.GetIdentFlags(), MAT_IDENT);
    EXPECT_TRUE(m.Equals(Matrix3(Point3(1, 0, 0), Point3(0, 1, 0), Point3(0, 0, 1), Point3(0, 0, 0)), 0.0f));
    EXPECT_EQ(Matrix3().GetIdentFlags(), 0u);
    m.Zero();
    EXPECT_EQ(m.GetIdentFlags(), 0u);
    EXPECT_EQ(Matrix3(0).GetIdentFlags(), 0u);
}

TEST(MatrixFlags, ChangingEntriesClearsWhatTheyTouch) {
    Matrix3 m(1);
    m.SetRow(1, {0.0f, 1.0f, 0.0f});  // even the same values: flags only promise
    // All three flags go, POS_IDENT included, although row 1 is not the translation row.
    EXPECT_EQ(m.GetIdentFlags(), 0u);
    EXPECT_EQ(Matrix3(Point3(1, 0, 0), Point3(0, 1, 0), Point3(0, 0, 1), Point3(0, 0, 0)).GetIdentFlags(),
              0u);

    m.IdentityMatrix();
    m.SetTrans({1.0f, 0.0f, 0.0f});
    // Setting the translation costs only POS_IDENT. The linear flags stay, which is why NoTrans
    // can bring back the full MAT_IDENT.
    EXPECT_EQ(m.GetIdentFlags(), kLinear);
    m.NoTrans();
    EXPECT_EQ(m.GetIdentFlags(), MAT_IDENT);
    EXPECT_EQ(m.GetTrans(), Point3(0.0f, 0.0f, 0.0f));
}

struct Built {
    const char* name;
    Matrix3 m;
    std::uint32_t flags;
};

TEST(MatrixFlags, BuildersSayWhatTheyLeaveAlone) {
    const Built built[] = {
        {"translation", TransMatrix({1.0f, 2.0f, 3.0f}), ROT_IDENT | SCL_IDENT},
        {"scale", ScaleMatrix({1.0f, 2.0f, 3.0f}), POS_IDENT | ROT_IDENT},
        {"rotation about x", RotateXMatrix(0.3f), POS_IDENT | SCL_IDENT},
        {"rotation about y", RotateYMatrix(0.3f), POS_IDENT | SCL_IDENT},
        {"rotation about z", RotateZMatrix(0.3f), POS_IDENT | SCL_IDENT},
        {"quaternion", rotationOf(hostTurn(Point3::XAxis, 0.3f)), POS_IDENT | SCL_IDENT},
    };
    for (const Built& b : built) EXPECT_EQ(b.m.GetIdentFlags(), b.flags) << b.name;
}

// A product is flagged only where the flags of its factors make it certain.
TEST(MatrixFlags, ProductKeepsOnlyCertainFlags) {
    // Identity by its entries but built from rows, so it carries no flags.
    const Matrix3 plain(Point3(1, 0, 0), Point3(0, 1, 0), Point3(0, 0, 1), Point3(0, 0, 0));
    struct Product {
        const char* name;
        Matrix3 a, b;
        std::uint32_t flags;
    };
    // A flag survives here only if both factors have it, and that alone is not enough: two
    // rotations both have SCL_IDENT, yet their product keeps just POS_IDENT. Linear flags survive
    // only where one factor's linear part is flagged as a full identity. Opposite translations
    // cancel but still lose POS_IDENT, because flags are derived from flags, not from entries.
    const Product products[] = {
        {"identities", Matrix3(1), Matrix3(1), MAT_IDENT},
        {"identity and translation", Matrix3(1), TransMatrix({1.0f, 0.0f, 0.0f}), kLinear},
        {"translations", TransMatrix({1.0f, 0.0f, 0.0f}), TransMatrix({-1.0f, 0.0f, 0.0f}), kLinear},
        {"rotation, translation", RotateXMatrix(0.5f), TransMatrix({0.0f, 1.0f, 0.0f}), SCL_IDENT},
        {"translation, scale", TransMatrix({0.0f, 1.0f, 0.0f}), ScaleMatrix({2.0f, 2.0f, 2.0f}), ROT_IDENT},
        {"scale, rotation", ScaleMatrix({2.0f, 1.0f, 1.0f}), RotateXMatrix(0.5f), POS_IDENT},
        {"rotation and its inverse", RotateZMatrix(0.5f), RotateZMatrix(-0.5f), POS_IDENT},
        {"unflagged identities", plain, plain, 0},
        {"identity and unflagged identity", Matrix3(1), plain, 0},
    };
    for (const Product& p : products) EXPECT_EQ((p.a * p.b).GetIdentFlags(), p.flags) << p.name;
}

TEST(MatrixFlags, ProductThatIsTheIdentityByChanceIsNotFlagged) {
    Matrix3 a(Point3(0, 1, 0), Point3(-1, 0, 0), Point3(0, 0, 1), Point3(2, 0, 0));
    Matrix3 b(Point3(0, -1, 0), Point3(1, 0, 0), Point3(0, 0, 1), Point3(0, 2, 0));
    // The quarter turns about z cancel, and so do the translations: the origin goes to (2, 0, 0),
    // which b turns to (0, -2, 0) and shifts back by (0, 2, 0).
    Matrix3 c = a * b;
    EXPECT_TRUE(c.Equals(Matrix3(1), 0.0f));
    EXPECT_EQ(c.GetIdentFlags(), 0u);
    // IsIdentity answers from the flags, so false does not mean that the entries differ from the
    // identity.
    EXPECT_FALSE(c.IsIdentity());
}

TEST(MatrixFlags, InverseKeepsFlags) {
    EXPECT_EQ(Inverse(Matrix3(1)).GetIdentFlags(), MAT_IDENT);
    EXPECT_TRUE(Inverse(Matrix3(1)).Equals(Matrix3(1), 0.0f));
    Matrix3 t = Inverse(TransMatrix({1.0f, 2.0f, 3.0f}));
    // The inverse of a translation is a translation and that of a rotation a rotation, so the
    // flags of the source still hold for the result.
    EXPECT_EQ(t.GetIdentFlags(), kLinear);
    EXPECT_EQ(t.GetTrans(), Point3(-1.0f, -2.0f, -3.0f));
    EXPECT_EQ(Inverse(RotateYMatrix(0.2f)).GetIdentFlags(), POS_IDENT | SCL_IDENT);
}

}  // namespace
