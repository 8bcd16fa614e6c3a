/*
 * Checks the arithmetic on transforms that geometry keys rest on. The first half passes bare
 * values to the tolerance, nearness and quaternion functions, mostly in tables with cases just
 * inside and just outside a limit. The second half builds nodes with SceneFixture and checks how a
 * node's object transform is read and taken apart: relative to the parent, into a rigid part, and
 * into the stretch and sign that make up the key.
 */
#include "scene/transforms.h"

#include "scene_fixture.h"

#include <cmath>
#include <limits>
#include <numbers>

namespace scenetest {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Half of ten to the power of minus digits: 4 gives 5e-5, and negative digits count to the left of
// the point, so -2 gives 50. The doubles are compared exactly, so a result one rounding step off
// fails.
TEST(DigitTolerance, IsHalfAUnitOfTheLastDigit) {
    EXPECT_EQ(digitTolerance(6), 5e-7);
    EXPECT_EQ(digitTolerance(4), 5e-5);
    EXPECT_EQ(digitTolerance(1), 0.05);
    EXPECT_EQ(digitTolerance(0), 0.5);
    EXPECT_EQ(digitTolerance(-2), 50.0);
    EXPECT_EQ(digitTolerance(-3), 500.0);
}

struct NearCase {
    const char* label;
    Point3 a, b;
    int digits;
    int near;
};
void PrintTo(const NearCase& c, std::ostream* out) { *out << c.label; }

class PointsNear : public ::testing::TestWithParam<NearCase> {};

// Asked both ways round, because nearness must not depend on which point comes first.
TEST_P(PointsNear, ComparesEachComponentStrictly) {
    const NearCase& c = GetParam();
    EXPECT_EQ(pointsNear(c.a, c.b, c.digits), c.near);
    EXPECT_EQ(pointsNear(c.b, c.a, c.digits), c.near);
}

// A component is too far off once its difference reaches the tolerance: with 0 digits that is 0.5,
// so 0.5 is not near and 0.49999 is. NaN counts as near because no comparison with it is true.
// 1.0000004f is 1 + 3 ulps, about 3.6e-7 and so below the 5e-7 of 6 digits, while 5 ulps are above
// it.
INSTANTIATE_TEST_SUITE_P(
    Scene, PointsNear,
    ::testing::Values(
        NearCase{"Within6Digits", {0.0f, 0.0f, 0.0f}, {4e-7f, 0.0f, 0.0f}, 6, 1},
        NearCase{"Beyond6Digits", {0.0f, 0.0f, 0.0f}, {6e-7f, 0.0f, 0.0f}, 6, 0},
        NearCase{"BeyondInY", {1.0f, 2.0f, 3.0f}, {1.0f, 2.0f + 6e-5f, 3.0f}, 4, 0},
        NearCase{"BeyondInZ", {1.0f, 2.0f, 3.0f}, {1.0f, 2.0f, 3.0f - 6e-5f}, 4, 0},
        NearCase{"WithinInEveryComponent", {1.0f, 2.0f, 3.0f}, {1.00004f, 1.99996f, 3.00004f}, 4, 1},
        NearCase{"ExactlyAtTheToleranceIsNotNear", {0.0f, 0.0f, 0.0f}, {0.0f, 0.5f, 0.0f}, 0, 0},
        NearCase{"JustBelowTheTolerance", {0.0f, 0.0f, 0.0f}, {0.0f, 0.49999f, 0.0f}, 0, 1},
        NearCase{"NotANumberCountsAsNear", {kNaN, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f}, 6, 1},
        // The difference is a float: 1 + 6e-7 is 1 + 5 ulps, about 5.96e-7.
        NearCase{"DifferenceTakenInSinglePrecision", {1.0f, 0.0f, 0.0f}, {1.0000006f, 0.0f, 0.0f}, 6, 0},
        NearCase{"ThreeUlpsOfOne", {1.0f, 0.0f, 0.0f}, {1.0000004f, 0.0f, 0.0f}, 6, 1}),
    labelOf<NearCase>);

// The identity with one entry replaced. With its flags still set, isNearIdentity would answer from
// them and never look at the entry.
Matrix3 withEntry(int r, int c, float value) {
    Matrix3 m(1);
    Point3 row = m.GetRow(r);
    row[c] = value;
    m.SetRow(r, row);  // clears the identity flags
    return m;
}

struct IdentityCase {
    const char* label;
    Matrix3 m;
    int nearAll;         // rotationOnly 0
    int nearLinearPart;  // rotationOnly 1
};
void PrintTo(const IdentityCase& c, std::ostream* out) { *out << c.label; }

class NearIdentity : public ::testing::TestWithParam<IdentityCase> {};

// With rotationOnly 1 the translation is left out, so PureTranslation is the one case where the
// two answers differ.
TEST_P(NearIdentity, TestsTheFlagsThenTheEntries) {
    const IdentityCase& c = GetParam();
    EXPECT_EQ(isNearIdentity(c.m, 6, 0), c.nearAll);
    EXPECT_EQ(isNearIdentity(c.m, 6, 1), c.nearLinearPart);
}

Matrix3 flaggedScale() {
    Matrix3 m = ScaleMatrix(Point3(2.0f, 2.0f, 2.0f));
    m.SetTrans(Point3(5.0f, 0.0f, 0.0f));
    // Set last, because changing entries can clear the flags, as SetRow does.
    m.SetIdentFlags(MAT_IDENT);  // the flags promise the identity, whatever the entries
    return m;
}

// The identity up to rounding, with its flag cleared so that the answer has to come from the
// entries.
Matrix3 turnedBack() {
    Matrix3 m = RotateZMatrix(0.7f) * RotateZMatrix(-0.7f);
    m.ClearIdentFlag(MAT_IDENT);
    return m;
}

// Both calls use 6 digits, a tolerance of 5e-7. So 1.0000004 on the diagonal and 4e-7 off it pass,
// while 1.0000006 and -6e-7 fail. A turn of 0.01 puts about 0.01 off the diagonal, far beyond it.
INSTANTIATE_TEST_SUITE_P(
    Scene, NearIdentity,
    ::testing::Values(IdentityCase{"FlaggedIdentity", Matrix3(1), 1, 1},
                      IdentityCase{"FlagsAreTrustedWithoutLookingAtEntries", flaggedScale(), 1, 1},
                      IdentityCase{"UnflaggedComputedIdentity", turnedBack(), 1, 1},
                      IdentityCase{"UnflaggedZeroMatrix", Matrix3(), 0, 0},
                      IdentityCase{"PureTranslation", TransMatrix(Point3(0.0f, 0.0f, 1.0f)), 0, 1},
                      IdentityCase{"TinyTranslation", TransMatrix(Point3(0.0f, 4e-7f, 0.0f)), 1, 1},
                      IdentityCase{"UniformScale", ScaleMatrix(Point3(2.0f, 2.0f, 2.0f)), 0, 0},
                      IdentityCase{"Rotation", RotateXMatrix(0.01f), 0, 0},
                      IdentityCase{"DiagonalWithin", withEntry(1, 1, 1.0000004f), 1, 1},
                      IdentityCase{"DiagonalBeyond", withEntry(2, 2, 1.0000006f), 0, 0},
                      IdentityCase{"OffDiagonalWithin", withEntry(0, 2, 4e-7f), 1, 1},
                      IdentityCase{"OffDiagonalBeyond", withEntry(2, 0, -6e-7f), 0, 0}),
    labelOf<IdentityCase>);

// For a unit quaternion the angle is twice the arc cosine of w, and the axis is the vector part
// divided by the sine of half the angle. (0, -2, 0, 2) has to be scaled to unit length first: w
// becomes 0.7071, which gives a quarter turn about -Y. With w at -1 the angle is a full turn, not
// 0, and the sine is 0, so there is no axis to give.
TEST(QuatToAxisAngle, NormalisesAndHandlesTheDegenerateCases) {
    struct Case {
        Quat q;
        float angle;
        Point3 axis;
    };
    const float half = float(std::numbers::sqrt2 / 2);
    const Case cases[] = {
        {Quat(0.0f, 0.0f, 0.0f, 1.0f), 0.0f, Point3(0.0f, 0.0f, 0.0f)},
        {Quat(0.0f, 0.0f, 0.0f, -1.0f), float(2 * std::numbers::pi), Point3(0.0f, 0.0f, 0.0f)},
        {Quat(0.0f, 0.0f, 0.0f, 0.0f), 0.0f, Point3(0.0f, 0.0f, 0.0f)},
        {Quat(0.0f, 0.0f, 0.0f, 3.0f), 0.0f, Point3(0.0f, 0.0f, 0.0f)},
        {Quat(0.0f, 0.0f, half, half), float(std::numbers::pi / 2), Point3(0.0f, 0.0f, 1.0f)},
        {Quat(0.0f, -2.0f, 0.0f, 2.0f), float(std::numbers::pi / 2), Point3(0.0f, -1.0f, 0.0f)},
        {Quat(1.0f, 0.0f, 0.0f, 0.0f), float(std::numbers::pi), Point3(1.0f, 0.0f, 0.0f)},
        // sin of the half angle at or below 1e-6: no axis.
        {Quat(1e-7f, 0.0f, 0.0f, 1.0f), 2e-7f, Point3(0.0f, 0.0f, 0.0f)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.q.x << " " << c.q.y << " " << c.q.z << " " << c.q.w);
        // Start values that no case expects, so an output left unwritten fails.
        float angle = -1.0f;
        Point3 axis(9.0f, 9.0f, 9.0f);
        quatToAxisAngle(c.q, angle, axis);
        EXPECT_NEAR(angle, c.angle, 1e-6f);
        EXPECT_NEAR(axis.x, c.axis.x, 1e-6f);
        EXPECT_NEAR(axis.y, c.axis.y, 1e-6f);
        EXPECT_NEAR(axis.z, c.axis.z, 1e-6f);
    }
}

using NodeTransforms = SceneFixture;

TEST_F(NodeTransforms, ObjectTransformIsTheOneAfterSpaceWarpsAtTheExportTime) {
    INode* node = add(u"Box", mesh(), TransMatrix(Point3(1.0f, 2.0f, 3.0f)));
    EXPECT_TRUE(objectTransform(settings, node).Equals(TransMatrix(Point3(1.0f, 2.0f, 3.0f))));
    // From here on the host call fails, and that has to surface as an exception and not as some
    // default matrix.
    node->FailCall("GetObjTMAfterWSM", "no transform");
    EXPECT_THROW(objectTransform(settings, node), std::runtime_error);
}

TEST_F(NodeTransforms, LocalTransformIsRelativeToTheParentsObjectTransform) {
    const Matrix3 parentTm = RotateZMatrix(0.5f) * TransMatrix(Point3(10.0f, 0.0f, 0.0f));
    const Matrix3 localTm = ScaleMatrix(Point3(2.0f, 1.0f, 1.0f)) * TransMatrix(Point3(0.0f, 3.0f, 0.0f));
    INode* parent = add(u"Parent", mesh(), parentTm);
    // Object transforms are in world space and the left factor acts first, so the child's is its
    // local one followed by the parent's.
    INode* child = add(parent, u"Child", mesh(), localTm * parentTm);
    EXPECT_TRUE(localTransform(settings, parent).Equals(parentTm));  // under the root: its own transform
    // The local transform has been multiplied by the parent's and taken back out, so rounding has
    // to be allowed for.
    EXPECT_TRUE(localTransform(settings, child).Equals(localTm, 1e-5f));
    EXPECT_TRUE(localTransform(settings, root()).Equals(Matrix3(1)));
    // Whatever the root's own transform, nodes under it are placed in the world.
    root()->SetObjTM(TransMatrix(Point3(0.0f, 0.0f, 9.0f)));
    EXPECT_TRUE(localTransform(settings, parent).Equals(parentTm));
}

TEST_F(NodeTransforms, MirroringIsJudgedOnTheNodesOwnObjectTransform) {
    const Matrix3 flipX = ScaleMatrix(Point3(-1.0f, 1.0f, 1.0f));
    INode* mirrored = add(u"Mirrored", mesh(), flipX * TransMatrix(Point3(4.0f, 0.0f, 0.0f)));
    // Mirrored again relative to its parent: unmirrored in the world.
    INode* child = add(mirrored, u"Child", mesh(), flipX * mirrored->GetObjTMAfterWSM(0));
    // Under a mirrored helper that is not exported itself: mirrored in the
    // world, with nothing mirrored relative to its parent.
    INode* helper = add(u"Helper", dummy(), flipX);
    // Given in world space as well: the helper's flip is not added to it, and the flip written
    // here is the node's own.
    INode* underHelper = add(helper, u"UnderHelper", mesh(), flipX * TransMatrix(Point3(0.0f, 2.0f, 0.0f)));
    // The sign of the determinant decides: three negative factors give -8, mirrored, while the two
    // of HalfTurned give 1, not mirrored.
    INode* flipped = add(u"Flipped", mesh(), ScaleMatrix(Point3(-2.0f, -2.0f, -2.0f)));
    INode* turned = add(u"Turned", mesh(), RotateYMatrix(2.0f) * TransMatrix(Point3(1.0f, 1.0f, 1.0f)));
    INode* moved = add(u"Moved", mesh(), TransMatrix(Point3(1.0f, 1.0f, 1.0f)));
    INode* halfTurned = add(u"HalfTurned", mesh(), ScaleMatrix(Point3(-1.0f, -1.0f, 1.0f)));
    EXPECT_EQ(isMirrored(settings, mirrored), 1);
    EXPECT_EQ(isMirrored(settings, child), 0);
    EXPECT_EQ(isMirrored(settings, underHelper), 1);
    EXPECT_EQ(isMirrored(settings, flipped), 1);
    EXPECT_EQ(isMirrored(settings, turned), 0);
    EXPECT_EQ(isMirrored(settings, moved), 0);
    EXPECT_EQ(isMirrored(settings, halfTurned), 0);  // two flips are a half turn

    // A transform flagged as the identity is not decomposed at all.
    Matrix3 flagged = flipX;
    // The entries still hold the flip, with determinant -1; the flag alone turns the answer to 0.
    flagged.SetIdentFlags(MAT_IDENT);
    EXPECT_EQ(isMirrored(settings, add(u"Flagged", mesh(), flagged)), 0);
}

// Flipping one axis equals flipping all three and adding a half turn, so the rigid part of a
// mirrored matrix may differ from rigid. The loop therefore checks what is left over, and only the
// unmirrored product is compared with rigid itself.
TEST_F(NodeTransforms, RigidPartKeepsRotationAndTranslationOnly) {
    const Matrix3 rigid = RotateXMatrix(0.4f) * RotateZMatrix(1.1f) * TransMatrix(Point3(3.0f, -2.0f, 1.0f));
    const Matrix3 stretch = ScaleMatrix(Point3(1.6f, 0.9f, 0.05f));
    const Matrix3 mirror = ScaleMatrix(Point3(1.0f, -1.0f, 1.0f));
    for (const Matrix3& m : {rigid, stretch * rigid, mirror * stretch * rigid}) {
        const Matrix3 part = rigidPart(m);
        // What is left after the rigid part is stretch and sign only: no
        // translation and a symmetric linear part.
        const Matrix3 rest = m * Inverse(part);
        EXPECT_TRUE(pointsNear(rest.GetTrans(), Point3(0.0f, 0.0f, 0.0f), 4));
        // Visits the entries below the diagonal and compares each with its counterpart above. A
        // rotation left in the remainder would make the two differ.
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < r; ++c) EXPECT_NEAR(rest.m[r][c], rest.m[c][r], 1e-5f);
    }
    EXPECT_TRUE(rigidPart(stretch * rigid).Equals(rigid, 1e-5f));
    EXPECT_TRUE(rigidPart(Matrix3(1)).IsIdentity());
}

TEST_F(NodeTransforms, GeometryKeyHoldsTheStretchAndSignOfTheObjectTransform) {
    // The scale acts first, so the turn and the move after it belong to the rigid part and stay
    // out of the key.
    INode* scaled = add(
        u"Scaled", mesh(),
        ScaleMatrix(Point3(2.0f, 2.0f, 2.0f)) * RotateZMatrix(1.0f) * TransMatrix(Point3(5.0f, 6.0f, 7.0f)));
    GeometryKey key = geometryKeyOf(settings, scaled);
    EXPECT_NEAR(key.stretchScale.x, 2.0f, 1e-5f);
    EXPECT_NEAR(key.stretchScale.y, 2.0f, 1e-5f);
    EXPECT_NEAR(key.stretchScale.z, 2.0f, 1e-5f);
    // An equal stretch in all directions has no axes of its own, so its rotation is expected to be
    // the identity.
    EXPECT_TRUE(key.stretchRotation.Equals(IdentQuat, 1e-5f));

    INode* mirrored = add(u"Mirrored", mesh(), ScaleMatrix(Point3(-2.0f, -2.0f, -2.0f)));
    GeometryKey mirroredKey = geometryKeyOf(settings, mirrored);
    EXPECT_NEAR(mirroredKey.stretchScale.x, 2.0f, 1e-5f);  // the sign is apart from the stretch
    EXPECT_NEAR(mirroredKey.stretchScale.z, 2.0f, 1e-5f);
    EXPECT_EQ(mirroredKey.mirrored, 1);
    EXPECT_EQ(key.mirrored, 0);
}

}  // namespace
}  // namespace scenetest
