// The table of distinct vertex normals: quantising, the written order, the
// corner rules, and the order checked against the plain 1001-chain algorithm.
#include "geometry/normals.h"
#include "geometry/numbers.h"

#include "geometry_fixture.h"
#include "host/mesh.h"

#include <gmock/gmock.h>

#include <cstdio>
#include <cstring>
#include <random>

using namespace geomtest;
using ::testing::ElementsAre;

namespace {

// Keeps the table of the last build so that a test can look corners up in it afterwards. An index
// is the zero-based position of the normal's "vn" line, which ties the two halves of each check
// together.
class NormalTableTest : public GeometryTest {
protected:
    // Builds the table of the mesh and gives back its "vn" lines.
    std::vector<std::string> build(Mesh& mesh) {
        MaxSDK::Util::TextFile::Writer out;
        EXPECT_TRUE(out.Open(u16(work / "normals.txt").c_str()));
        table = buildNormalTable(e, out, mesh);
        EXPECT_TRUE(out.Close());
        return readLines(work / "normals.txt");
    }
    std::unique_ptr<NormalTable> table;
};

// Lines are ordered by hash chain, not by face. With the chain function of PlainTable below, (1,
// 0, 0) falls in chain 162, (-1, 0, 0) in 390, (0, 0, 1) in 431, (0, -1, 0) in 666, (0, 0, -1) in
// 741 and (0, 1, 0) in 931.
TEST_F(NormalTableTest, BoxFacesComeInTheOrderOfTheirChains) {
    Mesh& box = addBoxMesh(scene)->mesh;
    EXPECT_THAT(build(box),
                ElementsAre("vn 1 0 0", "vn -1 0 0", "vn 0 0 1", "vn 0 -1 0", "vn 0 0 -1", "vn 0 1 0"));
    // Face 0 is the bottom (-z): the fifth line, index 4.
    EXPECT_EQ(cornerNormalIndex(box, *table, 0, 0), 4);
    EXPECT_EQ(cornerNormalIndex(box, *table, 2, 1), 2);
}

TEST_F(NormalTableTest, NormalsAgreeingToFourDecimalsShareOneRecord) {
    Mesh& m = addMesh()->mesh;
    m.verts = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {2, 1, 0}};
    m.faces = {face(0, 1, 2, 1), face(2, 3, 4, 1)};
    m.setSpecifiedNormal(0, {0.0f, 0.0f, 1.0f});
    // Components are multiplied by 10000 and cut towards zero: 0.00009 becomes 0.9 and then 0, and
    // so do both halves of 0.00005 below. 0.0001 reaches 1 and needs a record of its own.
    m.setSpecifiedNormal(1, {0.00009f, 0.0f, 1.0f});
    m.setSpecifiedNormal(2, {-0.00005f, 0.00005f, 1.0f});
    m.setSpecifiedNormal(3, {0.0001f, 0.0f, 1.0f});
    m.setSpecifiedNormal(4, {0.0f, 0.0f, 1.0f});
    const std::vector<std::string> lines = build(m);
    EXPECT_EQ(lines.size(), 2u) << ::testing::PrintToString(lines);
    EXPECT_EQ(cornerNormalIndex(m, *table, 0, 0), cornerNormalIndex(m, *table, 0, 1));
    EXPECT_EQ(cornerNormalIndex(m, *table, 0, 0), cornerNormalIndex(m, *table, 0, 2));
    EXPECT_NE(cornerNormalIndex(m, *table, 0, 0), cornerNormalIndex(m, *table, 1, 1));
    // A normal that was never collected is reported as -1, not as a nearby one.
    EXPECT_EQ(findNormal(*table, {0.5f, 0.5f, 0.0f}), -1);
}

TEST_F(NormalTableTest, WrittenNormalsAreTheQuantisedOnes) {
    Mesh& m = addMesh()->mesh;
    m.verts = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    m.faces = {face(0, 1, 2, 1)};
    // 0.57735 scales to 5773.5 and is cut to 5773, so the line reads 0.5773 and not the rounded
    // 0.5774. Vertex 2 has no specified normal and supplies the "vn 0 0 1" line.
    m.setSpecifiedNormal(0, {0.57735f, 0.57735f, 0.57735f});
    m.setSpecifiedNormal(1, {-0.70710677f, 0.0f, 0.70710677f});
    EXPECT_THAT(build(m), ElementsAre("vn 0.5773 0.5773 0.5773", "vn 0 0 1", "vn -0.7071 0 0.7071"));
}

TEST_F(NormalTableTest, SmoothedCornersTakeTheVertexNormalOthersTheFaceNormal) {
    // Two faces folded along the edge 1-2; face 0 and 1 smooth together, face
    // 2 (same plane as face 1) has no group.
    Mesh& m = addMesh()->mesh;
    m.verts = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 1}};
    m.faces = {face(0, 1, 2, 1), face(1, 3, 2, 1), face(1, 3, 2, 0)};
    const std::vector<std::string> lines = build(m);
    m.buildRenderNormals();
    // The expected normal comes from the mesh itself, so the test checks which normal a corner
    // picks and not how smoothing computes it.
    const Point3 smooth = m.getRVertPtr(1)->rn.getNormal();
    const int shared = findNormal(*table, smooth);
    ASSERT_GE(shared, 0);
    EXPECT_EQ(cornerNormalIndex(m, *table, 0, 1), shared);
    EXPECT_EQ(cornerNormalIndex(m, *table, 1, 0), shared);
    EXPECT_EQ(cornerNormalIndex(m, *table, 2, 0), findNormal(*table, m.getFaceNormal(2)));
    EXPECT_NE(cornerNormalIndex(m, *table, 2, 0), shared) << "the face normal is listed as well";
    EXPECT_EQ(cornerNormalIndex(m, *table, 0, 0), findNormal(*table, m.getRVertPtr(0)->rn.getNormal()));
}

// The three faces around vertex 0 have no group, two groups and one group. Left to their own
// planes, face 0 would give +z and face 1 +x there.
TEST_F(NormalTableTest, SpecifiedNormalWinsOverSmoothingAndFaceNormal) {
    Mesh& m = addMesh()->mesh;
    m.verts = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    m.faces = {face(0, 1, 2, 0), face(0, 2, 3, 6), face(0, 3, 1, 1)};
    m.setSpecifiedNormal(0, {0.0f, 1.0f, 0.0f});
    build(m);
    const int specified = findNormal(*table, {0.0f, 1.0f, 0.0f});
    ASSERT_GE(specified, 0);
    for (int f = 0; f < 3; ++f) EXPECT_EQ(cornerNormalIndex(m, *table, f, 0), specified) << f;
}

// Face 1 is the sole source of (0, 1, 0), so leaving hidden faces out would lose the second line
// and shift the indices of later normals.
TEST_F(NormalTableTest, HiddenFacesContributeTheirNormals) {
    Mesh& m = addMesh()->mesh;
    m.verts = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    m.faces = {face(0, 1, 2), face(0, 3, 1)};
    m.faces[1].SetHide(true);
    EXPECT_THAT(build(m), ElementsAre("vn 0 0 1", "vn 0 1 0"));
}

// Render normals out of step with a face's smoothing mask: several normals at
// the vertex, none sharing a bit with the face. The corner takes the face
// normal, which the table then holds, rather than pointing at no normal.
TEST_F(NormalTableTest, CornerMatchingNoRenderNormalTakesTheFaceNormal) {
    Mesh& m = addMesh()->mesh;
    m.verts = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    m.faces = {face(0, 1, 2, 4)};
    m.buildRenderNormals();
    RVertex* r = m.getRVertPtr(0);
    // The count of render normals lives in the low bits of the flags. Assigning 2 announces the
    // two entries set next, and also clears the specified-normal flag, which would otherwise take
    // precedence.
    r->rFlags = 2;
    r->ern = {RNormal({1.0f, 0.0f, 0.0f}, 1), RNormal({0.0f, 1.0f, 0.0f}, 2)};
    MaxSDK::Util::TextFile::Writer out;
    ASSERT_TRUE(out.Open(u16(work / "normals.txt").c_str()));
    // The table is collected from the render normals as they stand, so the entries made by hand
    // above are the ones it sees.
    table = collectNormalTable(e, out, m);
    out.Close();
    EXPECT_THAT(readLines(work / "normals.txt"), ElementsAre("vn 1 0 0", "vn 0 0 1", "vn 0 1 0"));
    EXPECT_EQ(cornerNormalIndex(m, *table, 0, 0), 1);
    EXPECT_EQ(cornerNormalIndex(m, *table, 0, 1), 1);
    // The table is not rebuilt: both render normals were collected even though the face matched
    // neither, so (0, 1, 0) is already there at index 2.
    m.faces[0].setSmGroup(2);
    EXPECT_EQ(cornerNormalIndex(m, *table, 0, 0), 2) << "a matching render normal still wins";
}

// ---------------------------------------------------------------- the plain algorithm
// A line-by-line transcription: 1001 singly linked chains, a new record at
// the head, equality found by walking the chain.
struct PlainTable {
    struct Record {
        float x, y, z;
        // Stays -1 until the collected records are numbered in one pass, since a later insertion
        // at a chain's head would shift the positions.
        int index = -1;
        Record* next;
    };
    Record* chains[1001] = {};
    std::vector<std::unique_ptr<Record>> owned;

    // Going through int also turns -0 into 0. The two compare equal but differ in their bits, so
    // without this they could land in different chains and be stored twice.
    static float q(float c) { return float(int(c * 10000.0f)); }
    static unsigned bitsOf(float v) {
        unsigned b;
        std::memcpy(&b, &v, 4);
        return b;
    }
    // Takes quantised components, as the hash works on their float bits. The sum is unsigned, so
    // it wraps on overflow and the remainder stays within 0 to 1000.
    static int chain(float x, float y, float z) {
        return int(((bitsOf(y) >> 16) + (bitsOf(x) >> 8) + bitsOf(z)) % 1001u);
    }
    Record* find(const Point3& n) {
        float x = q(n.x), y = q(n.y), z = q(n.z);
        for (Record* r = chains[chain(x, y, z)]; r; r = r->next)
            if (r->x == x && r->y == y && r->z == z) return r;
        return nullptr;
    }
    void add(const Point3& n) {
        if (find(n)) return;
        float x = q(n.x), y = q(n.y), z = q(n.z);
        int c = chain(x, y, z);
        // The new record points at the old head before it replaces it, so within a chain the
        // latest normal comes first. The written order depends on this.
        owned.push_back(std::make_unique<Record>(Record{x, y, z, -1, chains[c]}));
        chains[c] = owned.back().get();
    }
};

// The order of the tests is the rule: a specified normal first, then the face normal when the
// vertex or the face has no smoothing, then a lone render normal, then the first one sharing a
// group. The table is touched only when collecting, so it may be null otherwise.
Point3 plainCornerNormal(Mesh& m, int f, int c, bool collecting, PlainTable* table) {
    const Face& fc = m.faces[size_t(f)];
    RVertex* r = m.getRVertPtr(int(fc.v[c]));
    const int n = int(r->rFlags & NORCT_MASK);
    if (r->rFlags & SPECIFIED_NORMAL) return r->rn.normal;
    if (n == 0 || fc.smGroup == 0) return m.getFaceNormal(f);
    if (n == 1) return r->rn.normal;
    // A vertex with several render normals adds its whole list, including those this face does not
    // use.
    if (collecting)
        for (int i = 0; i < n; ++i) table->add(r->ern[size_t(i)].normal);
    for (int i = 0; i < n; ++i)
        if (r->ern[size_t(i)].smGroup & fc.smGroup) return r->ern[size_t(i)].normal;
    return {};
}

TEST_F(NormalTableTest, OrderAndIndicesEqualThePlainChainAlgorithmOnRandomMeshes) {
    // The fixed seed repeats the same meshes from run to run, so a failing round can be
    // reproduced.
    std::mt19937 random(7);
    for (int round = 0; round < 12; ++round) {
        Mesh& m = addMesh()->mesh;
        // Vertices on a coarse grid so that normals repeat; few smoothing
        // bits so that vertices carry one or several render normals.
        std::uniform_int_distribution<int> grid(-3, 3), pick(0, 399), bitsPick(0, 7);
        for (int v = 0; v < 400; ++v)
            m.verts.push_back({float(grid(random)), float(grid(random)), float(grid(random))});
        for (int f = 0; f < 3000; ++f) {
            DWORD a = DWORD(pick(random)), b = DWORD(pick(random)), c = DWORD(pick(random));
            const int choice = bitsPick(random);
            // Choices 0 and 1 give no group, 2 to 6 give the single masks 4, 8, 1, 2 and 4, and 7
            // gives 8 | 16 = 24, a face in two groups.
            m.faces.push_back(
                face(a, b, c, choice < 2 ? 0 : DWORD(1u << (choice % 4)) | DWORD(choice == 7 ? 16 : 0)));
            if (f % 97 == 0) m.faces.back().SetHide(true);
        }
        // Eleven vertices, 0 to 370, get specified normals whose z differs by 0.037 from one to
        // the next, enough to keep them apart after quantising.
        for (int v = 0; v < 400; v += 37) m.setSpecifiedNormal(v, Point3(0.6f, -0.8f, float(v) / 1000.0f));

        const std::vector<std::string> lines = build(m);

        PlainTable plain;
        for (int f = 0; f < m.getNumFaces(); ++f)
            for (int c = 0; c < 3; ++c) {
                Point3 n = plainCornerNormal(m, f, c, true, &plain);
                const RVertex* r = m.getRVertPtr(int(m.faces[size_t(f)].v[c]));
                // Corners outside this condition had their render normals added inside
                // plainCornerNormal already.
                if ((r->rFlags & SPECIFIED_NORMAL) || (r->rFlags & NORCT_MASK) <= 1 ||
                    !m.faces[size_t(f)].smGroup)
                    plain.add(n);
            }
        std::vector<std::string> expected;
        int next = 0;
        // Numbers the records chain by chain from the head, which must be the order of the "vn"
        // lines. Scaling by 0.0001 undoes the quantising factor: 5773 is printed as 0.5773.
        for (PlainTable::Record* head : plain.chains)
            for (PlainTable::Record* r = head; r; r = r->next) {
                r->index = next++;
                char line[128];
                std::snprintf(line, sizeof line, "vn %.6g %.6g %.6g", double(snapToZero(r->x * 0.0001f)),
                              double(snapToZero(r->y * 0.0001f)), double(snapToZero(r->z * 0.0001f)));
                expected.emplace_back(line);
            }
        // Stops at the first differing round, because the index checks below mean nothing once the
        // order differs.
        ASSERT_EQ(lines, expected) << "round " << round;
        // The cached lookup must agree with the direct one at each corner, hidden faces included.
        const CornerNormalIndices cached(m, *table);
        for (int f = 0; f < m.getNumFaces(); ++f) {
            int corners[3];
            cached.corners(f, corners);
            for (int c = 0; c < 3; ++c) {
                PlainTable::Record* r = plain.find(plainCornerNormal(m, f, c, false, nullptr));
                ASSERT_NE(r, nullptr);
                ASSERT_EQ(cornerNormalIndex(m, *table, f, c), r->index) << "face " << f << " corner " << c;
                ASSERT_EQ(corners[c], r->index) << "face " << f << " corner " << c;
            }
        }
    }
}

}  // namespace
