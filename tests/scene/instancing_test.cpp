/*
 * Checks which nodes share one geometry record. The Instancing tests build a scene, run the naming
 * and collecting passes and look records up by evaluated object and geometry key, while other
 * tests call findBucket with hand-made keys. That look-up adds a record when none matches, so the
 * order of calls decides which records exist and which one wins. The last test feeds one random
 * sequence of look-ups to findBucket and to a plain chained table and demands the same answer at
 * each step.
 */
#include "scene/instancing.h"

#include "host/mtl.h"
#include "scene/node_naming.h"
#include "scene_fixture.h"

#include <array>
#include <cstdint>
#include <limits>
#include <random>
#include <unordered_map>
#include <vector>

namespace scenetest {
namespace {

// Gives only the stretch and leaves the rest of the key at its defaults, so keyOf(1, 1, 1) finds
// the record of an unscaled, unmirrored node without a material.
GeometryKey keyOf(float sx, float sy, float sz, Quat rotation = IdentQuat) {
    return {Point3(sx, sy, sz), rotation};
}

class Instancing : public SceneFixture {
protected:
    // Names come first: the records are expected to carry node names, and a node has none in the
    // tables until nameNodes has run.
    void analyse() {
        nameNodes(e, root());
        collectInstances(e, root());
    }
    // A miss adds a record, so a non-null result does not show that the collecting pass registered
    // the node; templateNameSet does.
    ObjectBucket* recordOf(INode* node) {
        return findBucket(e, node->EvalWorldState(e.time).obj, geometryKeyOf(e, node));
    }
    size_t distinctRecords(const std::vector<INode*>& nodes) {
        std::vector<ObjectBucket*> seen;
        for (INode* node : nodes) {
            ObjectBucket* record = recordOf(node);
            if (std::find(seen.begin(), seen.end(), record) == seen.end()) seen.push_back(record);
        }
        return seen.size();
    }
};

TEST_F(Instancing, InstancesShareOneRecordNamedAfterTheFirst) {
    Object* box = mesh();
    INode* first = add(u"Box001", box, TransMatrix(Point3(1.0f, 0.0f, 0.0f)));
    // A turn and a move leave the stretch alone, so the key equals that of the first node.
    INode* second = add(u"Box002", box, RotateZMatrix(1.0f) * TransMatrix(Point3(0.0f, 5.0f, 0.0f)));
    analyse();
    ObjectBucket* record = recordOf(first);
    EXPECT_EQ(recordOf(second), record);
    EXPECT_EQ(record->object, box);
    EXPECT_EQ(record->templateNameSet, 1);
    EXPECT_EQ(utf8(record->templateName), "Box001");
    EXPECT_EQ(record->templateId, 0);
    EXPECT_EQ(record->geometryId, 0);
    EXPECT_TRUE(record->fileName.isNull());
    EXPECT_EQ(record->partGeometryId, 0);
    EXPECT_EQ(record->ownerTransform.GetIdentFlags(), 0u);
}

TEST_F(Instancing, StretchIsPartOfTheKey) {
    Object* box = mesh();
    INode* plain = add(u"Box001", box);
    INode* doubled = add(u"Box002", box, ScaleMatrix(Point3(2.0f, 2.0f, 2.0f)));
    INode* stretched = add(u"Box003", box, ScaleMatrix(Point3(1.0f, 3.0f, 1.0f)) * RotateZMatrix(0.3f));
    analyse();
    EXPECT_EQ(distinctRecords({plain, doubled, stretched}), 3u);
    EXPECT_EQ(utf8(recordOf(doubled)->templateName), "Box002");
    EXPECT_EQ(utf8(recordOf(stretched)->templateName), "Box003");
}

TEST_F(Instancing, StretchRotationIsPartOfTheKey) {
    Object* box = mesh();
    const Matrix3 stretch = ScaleMatrix(Point3(1.0f, 3.0f, 1.0f));
    INode* alongY = add(u"AlongY", box, stretch);
    // Turned before it is stretched, the object is stretched along a slanted axis of its own: the
    // factors stay 1, 3, 1 and only the stretch rotation tells the keys apart.
    INode* turnedFirst = add(u"Turned", box, RotateZMatrix(0.5f) * stretch);
    analyse();
    EXPECT_EQ(distinctRecords({alongY, turnedFirst}), 2u);
}

TEST_F(Instancing, CopiesAndDistinctEvaluatedObjectsDoNotShare) {
    INode* original = add(u"Box001", mesh());
    INode* copy = add(u"Box002", mesh());
    analyse();
    EXPECT_EQ(distinctRecords({original, copy}), 2u);
}

TEST_F(Instancing, MirrorSignAndMaterialArePartOfTheKey) {
    Object* box = mesh();
    Mtl* red = scene.addMaterial(std::make_unique<StdMat>());
    Mtl* blue = scene.addMaterial(std::make_unique<StdMat>());
    INode* plain = add(u"Plain", box, ScaleMatrix(Point3(2.0f, 2.0f, 2.0f)));
    INode* mirrored = add(u"Mirrored", box, ScaleMatrix(Point3(-2.0f, -2.0f, -2.0f)));
    // One flipped axis counts the same as three: both matrices have determinant -8, which splits
    // into a stretch of 2 and a negative sign.
    INode* mirroredToo =
        add(u"MirroredToo", box, ScaleMatrix(Point3(-2.0f, 2.0f, 2.0f)) * RotateZMatrix(0.5f));
    INode* redOne = add(u"RedOne", box);
    INode* redTwo = add(u"RedTwo", box, TransMatrix(Point3(3.0f, 0.0f, 0.0f)));
    INode* blueOne = add(u"BlueOne", box, TransMatrix(Point3(6.0f, 0.0f, 0.0f)));
    redOne->SetMtl(red);
    redTwo->SetMtl(red);
    blueOne->SetMtl(blue);
    analyse();
    EXPECT_NE(recordOf(mirrored), recordOf(plain));
    EXPECT_EQ(recordOf(mirroredToo), recordOf(mirrored)) << "the same sign shares as before";
    EXPECT_EQ(recordOf(mirrored)->mirrored, 1);
    EXPECT_EQ(recordOf(redTwo), recordOf(redOne));
    EXPECT_NE(recordOf(blueOne), recordOf(redOne));
    EXPECT_NE(recordOf(redOne), recordOf(plain)) << "a material against none";
    EXPECT_EQ(utf8(recordOf(blueOne)->templateName), "BlueOne");
    EXPECT_EQ(recordOf(blueOne)->material, blue);
}

TEST_F(Instancing, HiddenNodeWithChildrenNamesTheTemplate) {
    Object* box = mesh();
    INode* hidden = add(u"Hidden", box);
    hidden->SetHidden(true);
    // The child keeps the hidden node in the passes; being first in the tree, that node then names
    // the shared record.
    add(hidden, u"Child", mesh());
    INode* visible = add(u"Visible", box);
    analyse();
    EXPECT_EQ(utf8(recordOf(visible)->templateName), "Hidden");
}

TEST_F(Instancing, RegistersExactlyTheExportableNodes) {
    Object* lamp = light();
    Object* lonelyDummy = dummy();
    Object* groupDummy = dummy();
    Object* box = mesh();
    INode* lampNode = add(u"Lamp", lamp);
    add(lampNode, u"Shade", box);  // below a light: visited and registered
    add(u"Helper", lonelyDummy);
    INode* group = add(u"Group", groupDummy);
    add(group, u"Member", mesh());
    analyse();
    // The look-up itself adds a blank record for an object that was passed over, hence the test of
    // templateNameSet instead of a null result.
    EXPECT_EQ(findBucket(e, lamp, keyOf(1, 1, 1))->templateNameSet, 0);
    EXPECT_EQ(findBucket(e, lonelyDummy, keyOf(1, 1, 1))->templateNameSet, 0);
    EXPECT_EQ(utf8(findBucket(e, groupDummy, keyOf(1, 1, 1))->templateName), "Group");
    EXPECT_EQ(utf8(findBucket(e, box, keyOf(1, 1, 1))->templateName), "Shade");
}

TEST_F(Instancing, RootHasOneRecordOutsideTheKeys) {
    INode* box = add(u"Box", mesh());
    analyse();
    ObjectBucket* rootRecord = findRootBucket(e, root());
    ASSERT_NE(rootRecord, nullptr);
    EXPECT_EQ(findRootBucket(e, root()), rootRecord);
    EXPECT_EQ(rootRecord->object, nullptr);
    EXPECT_EQ(rootRecord->stretchScale, Point3(1.0f, 1.0f, 1.0f));
    EXPECT_EQ(rootRecord->stretchRotation, IdentQuat);
    EXPECT_EQ(rootRecord->templateNameSet, 0);
    EXPECT_EQ(findRootBucket(e, box), nullptr);
    EXPECT_EQ(findRootBucket(e, nullptr), nullptr);
    // A look-up of "no object" with the root's key is not the root's record.
    EXPECT_NE(findBucket(e, nullptr, keyOf(1, 1, 1)), rootRecord);
    EXPECT_EQ(findRootBucket(e, root()), rootRecord);
}

struct ToleranceCase {
    const char* label;
    GeometryKey stored, looked;
    bool shared;
};
void PrintTo(const ToleranceCase& c, std::ostream* out) { *out << c.label; }

class StretchTolerance : public SceneFixture, public ::testing::WithParamInterface<ToleranceCase> {};

// Each case starts with empty tables, so the first look-up creates the record and the second
// either meets it or adds another.
TEST_P(StretchTolerance, DecidesWhetherTwoKeysShareARecord) {
    Object* box = mesh();
    ObjectBucket* stored = findBucket(e, box, GetParam().stored);
    EXPECT_EQ(findBucket(e, box, GetParam().looked) == stored, GetParam().shared);
}

// A turn of 45 degrees about Z: the sine and cosine of 22.5 degrees.
const Quat kTurn(0.0f, 0.0f, 0.38268343f, 0.92387953f);

INSTANTIATE_TEST_SUITE_P(
    Scene, StretchTolerance,
    ::testing::Values(
        ToleranceCase{"Equal", keyOf(2, 2, 2), keyOf(2, 2, 2), true},
        ToleranceCase{"ScaleWithin", keyOf(1, 1, 1), keyOf(1, 1.00004f, 1), true},
        ToleranceCase{"ScaleBeyond", keyOf(1, 1, 1), keyOf(1, 1.00006f, 1), false},
        ToleranceCase{"ScaleWithinBelow", keyOf(1, 1, 1), keyOf(1, 1, 0.99996f), true},
        ToleranceCase{"ScaleBeyondBelow", keyOf(1, 1, 1), keyOf(0.99994f, 1, 1), false},
        ToleranceCase{"WithinAcrossACellEdge", keyOf(1.00048f, 1, 1), keyOf(1.00052f, 1, 1), true},
        ToleranceCase{"WithinAroundOne", keyOf(0.99998f, 1, 1), keyOf(1.00002f, 1, 1), true},
        ToleranceCase{"RotationWithin", keyOf(1, 3, 1, kTurn),
                      keyOf(1, 3, 1, Quat(0.0f, 0.0f, 0.38268343f + 5e-7f, 0.92387953f)), true},
        ToleranceCase{"RotationBeyond", keyOf(1, 3, 1, kTurn),
                      keyOf(1, 3, 1, Quat(0.0f, 0.0f, 0.38268343f + 3e-6f, 0.92387953f)), false},
        ToleranceCase{"NegatedRotationIsTheSame", keyOf(1, 3, 1, kTurn),
                      keyOf(1, 3, 1, Quat(-kTurn.x, -kTurn.y, -kTurn.z, -kTurn.w)), true},
        ToleranceCase{"NotANumberMatches", keyOf(1, 1, 1),
                      keyOf(std::numeric_limits<float>::quiet_NaN(), 1, 1), true},
        ToleranceCase{"StoredNotANumberMatches", keyOf(1, std::numeric_limits<float>::quiet_NaN(), 1),
                      keyOf(1, 7, 1), true},
        ToleranceCase{"HugeScales", keyOf(3e20f, 1, 1), keyOf(3e20f, 1, 1), true}),
    labelOf<ToleranceCase>);

TEST_F(Instancing, NewestMatchingRecordWins) {
    Object* box = mesh();
    ObjectBucket* older = findBucket(e, box, keyOf(1.0f, 1, 1));
    // 8e-5 from the older key, so this misses and adds a record. Below, 1.00004 is 4e-5 from both
    // and goes to the newer one, while 0.99998 is 2e-5 from the older and 1e-4 from the newer.
    ObjectBucket* newer = findBucket(e, box, keyOf(1.00008f, 1, 1));
    ASSERT_NE(newer, older);
    EXPECT_EQ(findBucket(e, box, keyOf(1.00004f, 1, 1)), newer);  // within the tolerance of both
    EXPECT_EQ(findBucket(e, box, keyOf(0.99998f, 1, 1)), older);
    EXPECT_EQ(findBucket(e, mesh(), keyOf(1.00004f, 1, 1))->object != box, true);
}

// The original table, transcribed plainly: 1001 chains chosen by the object
// pointer, new records at the head, the first match from the head wins.
class ChainedTable {
public:
    // Returns the id of the first match, or adds a record whose id is the number of records before
    // it. Ids thus count up from 0 in order of creation.
    int find(Object* object, const GeometryKey& key) {
        const size_t chain = size_t((std::uint64_t(reinterpret_cast<std::uintptr_t>(object)) >> 2) % 1001);
        // Different objects can fall into one chain, so the object is compared as well as the key.
        for (Record* r = heads_[chain]; r; r = r->next)
            if (r->object == object && pointsNear(r->key.stretchScale, key.stretchScale, 4) &&
                r->key.stretchRotation.Equals(key.stretchRotation, 1e-6f))
                return r->id;
        records_.push_back(Record{object, key, int(records_.size()), heads_[chain]});
        // Stable addresses: the vector was reserved for every record.
        heads_[chain] = &records_.back();
        return records_.back().id;
    }
    // The chains hold raw pointers into records_, which a reallocation would leave dangling. A
    // call of find adds at most one record, so the number of calls is capacity enough.
    explicit ChainedTable(size_t capacity) { records_.reserve(capacity); }

private:
    struct Record {
        Object* object;
        GeometryKey key;
        int id;
        Record* next;
    };
    std::vector<Record> records_;
    std::array<Record*, 1001> heads_{};
};

// Both tables number their records in order of first appearance, so equal numbers at each step
// mean that they add and reuse records at the same steps.
TEST_F(Instancing, ReturnsTheSameRecordsAsTheChainedTable) {
    std::vector<Object*> objects;
    for (int i = 0; i < 7; ++i) objects.push_back(mesh());
    std::mt19937 random(20261222);
    auto pick = [&](int n) { return int(random() % unsigned(n)); };
    // Values crowd round a few centres, some of them halfway between two
    // thousandths, in steps finer than the tolerance, so that many stored keys
    // lie within the tolerance of one another and of the keys looked up.
    const float centres[] = {1.0f, 1.0005f, 2.4995f, -0.0005f, 0.0f, 1e6f};
    // Offsets reach 1.5e-4 either way, three times the tolerance, so neighbours fall on both sides
    // of it. Around 1e6 adjacent floats are 0.0625 apart and the offset is lost. Infinity minus
    // infinity is NaN, which counts as near.
    auto component = [&]() -> float {
        switch (pick(40)) {
        case 0: return std::numeric_limits<float>::quiet_NaN();
        case 1: return std::numeric_limits<float>::infinity();
        case 2: return 4e13f;
        default: return centres[pick(6)] + float(pick(31) - 15) * 1e-5f;
        }
    };
    auto rotation = [&]() -> Quat {
        // The z steps of 4e-7 straddle the rotation tolerance of 1e-6: two steps apart match,
        // three do not. The negated identity has to match the identity.
        switch (pick(6)) {
        case 0: return Quat(0.0f, 0.0f, 4e-7f * float(pick(5)), 1.0f);
        case 1: return Quat(0.0f, 0.0f, 0.0f, -1.0f);
        case 2: return kTurn;
        default: return IdentQuat;
        }
    };
    constexpr int kSteps = 20000;
    ChainedTable reference(kSteps);
    std::unordered_map<ObjectBucket*, int> ids;
    for (int step = 0; step < kSteps; ++step) {
        Object* object = objects[size_t(pick(int(objects.size())))];
        const float x = component();
        // Two times in three y repeats x, and so does z. The sign stays at its default because the
        // chained table does not compare it.
        const GeometryKey key{Point3(x, pick(3) ? x : component(), pick(3) ? x : component()), rotation()};
        const int expected = reference.find(object, key);
        ObjectBucket* record = findBucket(e, object, key);
        // An address seen before keeps its number; a new one gets the count of those before it.
        auto [it, added] = ids.try_emplace(record, int(ids.size()));
        ASSERT_EQ(it->second, expected) << "step " << step << " key " << key.stretchScale.x << " "
                                        << key.stretchScale.y << " " << key.stretchScale.z;
        ASSERT_EQ(record->object, object);
    }
    EXPECT_GT(ids.size(), 500u);  // the walk really made many neighbouring records
}

}  // namespace
}  // namespace scenetest
