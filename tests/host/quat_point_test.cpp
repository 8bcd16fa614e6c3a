// Quat and Point3: the comparisons and products the exporter relies on.
#include "math_checks.h"

namespace {

// Checks the host's quaternion and point arithmetic against values worked out by hand. Most
// results are compared exactly; a tolerance is passed where rounding can show in the last digits.
// The quaternion cases take q and -q as one rotation for IsIdentity and Equals, while == is used
// where the sign matters.
TEST(QuatIdentity, IsExactlyTheUnitRealOrItsNegation) {
    EXPECT_TRUE(IdentQuat.IsIdentity());
    EXPECT_TRUE(Quat(0.0f, 0.0f, 0.0f, -1.0f).IsIdentity());
    EXPECT_FALSE(Quat(1e-7f, 0.0f, 0.0f, 1.0f).IsIdentity());
    EXPECT_FALSE(Quat(0.0f, 0.0f, 0.0f, 0.5f).IsIdentity());
    EXPECT_FALSE(Quat(0.0f, 0.0f, 1.0f, 0.0f).IsIdentity());
}

TEST(QuatEquals, SameRotationWithinTolerance) {
    Quat q(0.1f, -0.2f, 0.3f, 0.927f);
    struct Case {
        Quat other;
        float tolerance;
        bool equal;
    };
    const Case cases[] = {
        {q, 0.0f, true},
        {-q, 1e-6f, true},  // q and -q are one rotation
        {Quat(0.1f, -0.2f, 0.3f + 5e-7f, 0.927f), 1e-6f, true},
        {Quat(0.1f, -0.2f, 0.3f + 5e-6f, 0.927f), 1e-6f, false},
        {Quat(-0.1f, 0.2f, -0.3f, 0.927f), 1e-6f, false},  // the conjugate: the opposite turn
        {Quat(-0.1f, 0.2f, -0.3f - 5e-6f, -0.927f), 1e-5f, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(bool(q.Equals(c.other, c.tolerance)), c.equal)
            << c.other.x << " " << c.other.y << " " << c.other.z << " " << c.other.w;
        // Swapping the operands must not change the answer.
        EXPECT_EQ(bool(c.other.Equals(q, c.tolerance)), c.equal);
    }
}

TEST(QuatProduct, IsHamiltons) {
    Quat i(1.0f, 0.0f, 0.0f, 0.0f), j(0.0f, 1.0f, 0.0f, 0.0f), k(0.0f, 0.0f, 1.0f, 0.0f);
    EXPECT_EQ(i * j, k);
    EXPECT_EQ(j * i, -k);
    EXPECT_EQ(j * k, i);
    EXPECT_EQ(i * i, Quat(0.0f, 0.0f, 0.0f, -1.0f));
    Quat q(0.1f, -0.2f, 0.3f, 0.927f);
    EXPECT_EQ(q * IdentQuat, q);
    // A quaternion times its conjugate leaves the squared length in w: 0.01 + 0.04 + 0.09 = 0.14,
    // plus 0.927 squared = 0.859329.
    EXPECT_TRUE((q * q.Conjugate()).Equals(Quat(0.0f, 0.0f, 0.0f, 0.14f + 0.859329f), 1e-6f));
}

TEST(QuatNormalize, GivesUnitLengthAndTheIdentityForZero) {
    // The length is 5, so 3 and 4 become 0.6 and 0.8.
    Quat q = Quat(0.0f, 3.0f, 0.0f, 4.0f).Normalize();
    EXPECT_EQ(q, Quat(0.0f, 0.6f, 0.0f, 0.8f));
    EXPECT_EQ(Quat(0.0f, 0.0f, 0.0f, 0.0f).Normalize(), IdentQuat);
}

TEST(Point3Ops, CrossDotAndNormalize) {
    EXPECT_EQ(CrossProd(Point3::XAxis, Point3::YAxis), Point3::ZAxis);
    EXPECT_EQ(CrossProd(Point3::ZAxis, Point3::YAxis), -Point3::XAxis);
    EXPECT_EQ(DotProd(Point3(1, 2, 3), Point3(4, -5, 6)), 12.0f);
    EXPECT_EQ(Point3(0, 3, 4).Normalize(), Point3(0.0f, 0.6f, 0.8f));
    EXPECT_EQ(Normalize(Point3(0, 0, 0)), Point3::Origin);
    // 1e-30 squared is 1e-60, which is zero in a float. A length summed in floats would make this
    // vector look like the zero vector above.
    EXPECT_TRUE(
        pointsNear(Point3(1e-30f, 0.0f, 1e-30f).Normalize(), Point3(0.7071068f, 0.0f, 0.7071068f), 1e-7f));
}

}  // namespace
