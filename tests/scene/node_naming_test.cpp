/*
 * Checks how nodes get unique names. nameNodes walks the tree and gives each exportable node the
 * first free candidate, and makeUniqueName draws on the same table of taken names. Most tests
 * build a scene, run the pass and read the names back with getNodeName. A name stays taken as long
 * as its table is in use, so tree order and the order of calls decide who gets which. Only the
 * number in the _noname_ placeholders carries on from one set of tables to the next.
 */
#include "scene/node_naming.h"

#include "scene_fixture.h"

#include <gmock/gmock.h>

#include <cstdlib>
#include <random>
#include <set>
#include <vector>

namespace scenetest {
namespace {

using ::testing::ElementsAreArray;

class NodeNaming : public SceneFixture {
protected:
    // A node without a name yields (none), so nodes that were passed over can stand in the
    // expected lists too.
    std::vector<std::u16string> namesOf(const std::vector<INode*>& nodes) {
        std::vector<std::u16string> names;
        for (INode* node : nodes) {
            const MCHAR* name = getNodeName(*tables.nodeNames, node);
            names.push_back(name ? name : u"(none)");
        }
        return names;
    }
    // Top-level meshes with these host names, named by one pass.
    std::vector<std::u16string> nameAll(const std::vector<std::u16string>& hostNames) {
        std::vector<INode*> nodes;
        Object* object = mesh();
        // Nodes are added in list order, which is also the order in which the pass meets them.
        for (const auto& name : hostNames) nodes.push_back(add(name, object));
        nameNodes(pass(), root());
        return namesOf(nodes);
    }
};

struct NamingCase {
    const char* label;
    std::vector<std::u16string> hostNames;
    std::vector<std::u16string> expected;
};
void PrintTo(const NamingCase& c, std::ostream* out) { *out << c.label; }

class NamingSequence : public NodeNaming, public ::testing::WithParamInterface<NamingCase> {};

// When sequences meet, the search runs on to a free number: after Box_05, Box, Box_06, Box_0 and
// Box_01, a second Box finds Box, Box_0 and Box_01 taken and gets Box_02.
TEST_P(NamingSequence, GivesEachNodeTheFirstFreeCandidate) {
    EXPECT_THAT(nameAll(GetParam().hostNames), ElementsAreArray(GetParam().expected));
}

// A free name is kept. A taken one whose last underscore is followed by 0 has the digits there
// read as n and replaced by 0 and n + 1: Box_007 gives Box_08, Box_09 gives Box_010, and Box_05a
// loses its a and gives Box_06. Any other taken name gets _0 appended, as Wall_5 does. The second
// Box_09999999999 does not go on to 10000000000 but to the first free number above the largest
// int, 2147483649, since 2147483648 is taken.
INSTANTIATE_TEST_SUITE_P(
    Scene, NamingSequence,
    ::testing::Values(
        NamingCase{"ThreeBoxes", {u"Box", u"Box", u"Box"}, {u"Box", u"Box_0", u"Box_01"}},
        NamingCase{"OwnNameTakenByAnEarlierNode", {u"Box", u"Box", u"Box_0"}, {u"Box", u"Box_0", u"Box_01"}},
        NamingCase{"SuffixWithoutZeroStartsANewSequence", {u"Wall_5", u"Wall_5"}, {u"Wall_5", u"Wall_5_0"}},
        NamingCase{"SuffixWithZeroContinuesItsSequence", {u"Door_0", u"Door_0"}, {u"Door_0", u"Door_01"}},
        NamingCase{"LeadingZerosAreReadAsANumber", {u"Box_007", u"Box_007"}, {u"Box_007", u"Box_08"}},
        NamingCase{"OnlyLeadingDigitsCount",
                   {u"Box_05a", u"Box_05a", u"Box_0x", u"Box_0x"},
                   {u"Box_05a", u"Box_06", u"Box_0x", u"Box_01"}},
        NamingCase{"CaseSensitive", {u"box", u"Box", u"BOX"}, {u"box", u"Box", u"BOX"}},
        NamingCase{"CountsInDecimalPastNine",
                   {u"Box", u"Box", u"Box", u"Box", u"Box", u"Box", u"Box", u"Box", u"Box", u"Box", u"Box",
                    u"Box", u"Box"},
                   {u"Box", u"Box_0", u"Box_01", u"Box_02", u"Box_03", u"Box_04", u"Box_05", u"Box_06",
                    u"Box_07", u"Box_08", u"Box_09", u"Box_010", u"Box_011"}},
        // Candidates already taken by nodes met earlier are stepped over.
        NamingCase{"SkipsCandidatesTakenOutOfOrder",
                   {u"Box_01", u"Box_03", u"Box", u"Box", u"Box", u"Box"},
                   {u"Box_01", u"Box_03", u"Box", u"Box_0", u"Box_02", u"Box_04"}},
        NamingCase{"SequencesOfOneStemMeet",
                   {u"Box_05", u"Box", u"Box_05", u"Box_0", u"Box_0", u"Box"},
                   {u"Box_05", u"Box", u"Box_06", u"Box_0", u"Box_01", u"Box_02"}},
        NamingCase{"OnlyTheLastUnderscoreCounts",
                   {u"A_0_B", u"A_0_B", u"A_0_B"},
                   {u"A_0_B", u"A_0_B_0", u"A_0_B_01"}},
        NamingCase{"TrailingUnderscore", {u"Box_", u"Box_"}, {u"Box_", u"Box__0"}},
        NamingCase{"KeepsCharactersFileNamesCannotHold", {u"a:b", u"a:b"}, {u"a:b", u"a:b_0"}},
        // Compared as UTF-16 code units: an e with a combining accent is not é.
        NamingCase{"NoNormalisation",
                   {u"caf\u00e9", u"cafe\u0301", u"caf\u00e9"},
                   {u"caf\u00e9", u"cafe\u0301", u"caf\u00e9_0"}},
        NamingCase{"SurrogatePairs", {u"\U0001F4E6", u"\U0001F4E6"}, {u"\U0001F4E6", u"\U0001F4E6_0"}},
        // Counting goes on past the largest int instead of wrapping round.
        NamingCase{"NumberBeyondInt",
                   {u"Box_02147483647", u"Box_02147483647", u"Box_09999999999", u"Box_09999999999"},
                   {u"Box_02147483647", u"Box_02147483648", u"Box_09999999999", u"Box_02147483649"}}),
    labelOf<NamingCase>);

TEST_F(NodeNaming, LongNamesFollowTheSameSequence) {
    const std::u16string name(300, u'n');
    // The fourth node's own name has gone to the second node and _01 to the third, so it ends at
    // _02.
    EXPECT_THAT(nameAll({name, name, name, name + u"_0"}),
                ElementsAreArray({name, name + u"_0", name + u"_01", name + u"_02"}));
}

// The walk is depth first: a node, everything below it, then its next sibling. Going level by
// level would give the sibling Box_0.
TEST_F(NodeNaming, TreeOrderDecidesWhoKeepsTheName) {
    INode* parent = add(u"Box", mesh());
    INode* child = add(parent, u"Box", mesh());
    INode* grandchild = add(child, u"Box", mesh());
    INode* sibling = add(u"Box", mesh());
    nameNodes(pass(), root());
    EXPECT_THAT(namesOf({parent, child, grandchild, sibling}),
                ElementsAreArray({u"Box", u"Box_0", u"Box_01", u"Box_02"}));
}

TEST_F(NodeNaming, OnlyExportableNodesAreNamedButAllAreVisited) {
    INode* lamp = add(u"Box", light());
    // The light above gets no name and so takes none: this mesh is still the first to claim Box.
    INode* shade = add(lamp, u"Box", mesh());
    INode* hidden = add(u"Box", mesh());
    hidden->SetHidden(true);
    INode* group = add(u"Group", dummy());
    INode* member = add(group, u"Box", mesh());
    nameNodes(pass(), root());
    EXPECT_THAT(namesOf({root(), lamp, shade, hidden, group, member}),
                ElementsAreArray({u"(none)", u"(none)", u"Box", u"(none)", u"Group", u"Box_0"}));
}

TEST_F(NodeNaming, NodesAlreadyNamedKeepTheirNames) {
    INode* first = add(u"Box", mesh());
    nameNodes(pass(), root());
    INode* second = add(u"Box", mesh());
    // The first node is passed over this time. Naming it again would find its own Box taken and
    // turn it into Box_0.
    nameNodes(pass(), root());
    EXPECT_THAT(namesOf({first, second}), ElementsAreArray({u"Box", u"Box_0"}));
}

TEST_F(NodeNaming, FindOrAddNodeKeepsOneEntryPerNode) {
    INode* node = add(u"Box", mesh());
    NodeList* entry = findOrAddNode(*tables.nodeNames, node);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->node, node);
    EXPECT_EQ(entry->named, 0);
    EXPECT_EQ(entry->name, nullptr);
    EXPECT_EQ(getNodeName(*tables.nodeNames, node), nullptr);  // an entry, but not named
    EXPECT_EQ(findOrAddNode(*tables.nodeNames, node), entry);
    nameNodes(pass(), root());
    // The pass fills in the entry made earlier instead of adding a second one, so a pointer to it
    // held from before the pass still serves.
    EXPECT_EQ(findOrAddNode(*tables.nodeNames, node), entry);
    EXPECT_EQ(entry->named, 1);
    EXPECT_EQ(utf8(entry->name), "Box");
}

TEST_F(NodeNaming, HandedOutTextsStayValidWhileTheTablesGrow) {
    // Takes Box without a node, which is why the first node gets Box_0.
    const MCHAR* made = makeUniqueName(*tables.nodeNames, u"Box");
    INode* first = add(u"Box", mesh());
    nameNodes(pass(), root());
    const MCHAR* named = getNodeName(*tables.nodeNames, first);
    Object* object = mesh();
    // Enough nodes to make the tables grow many times. The texts must not move meanwhile, since
    // callers hold bare pointers; the last check compares the address itself.
    for (int i = 0; i < 20000; ++i)
        add(i % 2 ? u"Box" : u"Name" + std::u16string(1, char16_t(u'A' + i % 26)), object);
    nameNodes(pass(), root());
    EXPECT_EQ(utf8(made), "Box");
    EXPECT_EQ(utf8(named), "Box_0");
    EXPECT_EQ(getNodeName(*tables.nodeNames, first), named);
}

TEST_F(NodeNaming, MakeUniqueNameTakesEachNameOnce) {
    EXPECT_EQ(utf8(makeUniqueName(*tables.nodeNames, u"")), "");
    EXPECT_EQ(utf8(makeUniqueName(*tables.nodeNames, nullptr)), "_0");
    EXPECT_EQ(utf8(makeUniqueName(*tables.nodeNames, u"_0")), "_01");
    EXPECT_EQ(utf8(makeUniqueName(*tables.nodeNames, u"Box_01")), "Box_01");
    EXPECT_EQ(utf8(makeUniqueName(*tables.nodeNames, u"Box_0")), "Box_0");
    // Box_0 and Box_01 were both taken by the calls just above, so the search passes over them.
    EXPECT_EQ(utf8(makeUniqueName(*tables.nodeNames, u"Box_0")), "Box_02");
}

// The candidate loop as first written: test each candidate in turn, the
// next one formed from the last underscore and the number after it.
class PlainNameTable {
public:
    std::u16string take(std::u16string candidate) {
        // The insertion is both the test and the claim: it fails for a taken name and otherwise
        // records the candidate at once.
        while (!taken_.insert(candidate).second) {
            const size_t underscore = candidate.rfind(u'_');
            // No underscore, nothing after it, or something other than 0 there: the name is no
            // member of a sequence and starts one, as Box_ does with Box__0.
            if (underscore == std::u16string::npos || underscore + 1 >= candidate.size() ||
                candidate[underscore + 1] != u'0') {
                candidate += u"_0";
                continue;
            }
            // An int is enough here: suffixes start below 60 and 5000 names cannot push them past
            // a few thousand.
            int n = 0;
            // Stops at the first character that is not a digit; the substr below then drops the
            // remainder, so Box_008x leads to Box_09.
            for (size_t i = underscore + 1;
                 i < candidate.size() && candidate[i] >= u'0' && candidate[i] <= u'9'; ++i)
                n = n * 10 + (candidate[i] - u'0');
            candidate = candidate.substr(0, underscore) + u"_0";
            for (char c : std::to_string(n + 1)) candidate += char16_t(c);
        }
        return candidate;
    }

private:
    std::set<std::u16string> taken_;
};

// Each answer depends on the names taken before it, so both sides get the same names in the same
// order and the test stops at the first difference.
TEST_F(NodeNaming, GivesTheNamesOfThePlainCandidateLoop) {
    // The stems overlap on purpose: Box with _0 added is the stem Box_0, so their sequences run
    // into each other.
    const std::u16string stems[] = {u"Box", u"Box_0", u"Box_", u"", u"A_0_B", u"Wall_5"};
    std::mt19937 random(1222);
    auto pick = [&](int n) { return int(random() % unsigned(n)); };
    PlainNameTable reference;
    for (int i = 0; i < 5000; ++i) {
        // A stem, sometimes with a suffix of the sequence or a stray one.
        std::u16string name = stems[pick(6)];
        switch (pick(4)) {
        case 0: name += u"_0"; break;
        case 1:
            name += u"_0";
            for (char c : std::to_string(pick(60))) name += char16_t(c);
            break;
        case 2:
            name += u"_00";
            for (char c : std::to_string(pick(9))) name += char16_t(c);
            name += pick(2) ? u"x" : u"";
            break;
        default: break;
        }
        const std::u16string expected = reference.take(name);
        ASSERT_EQ(utf8(makeUniqueName(*tables.nodeNames, name.c_str())), utf8(expected.c_str()))
            << "name " << i << ": " << utf8(name.c_str());
    }
}

// The 8 is the length of the prefix, so _noname_12 gives 12.
int placeholderNumber(const MCHAR* name) {
    const std::string text = utf8(name);
    EXPECT_EQ(text.rfind("_noname_", 0), 0u) << text;
    return std::atoi(text.c_str() + 8);
}

TEST_F(NodeNaming, UnnamedNodesAreNumberedAcrossExports) {
    INode* first = add(u"", mesh());
    INode* second = add(u"", mesh());
    nameNodes(pass(), root());
    // Tests that ran earlier in this process may have used up numbers, so only the distance from
    // this first one is checked.
    const int n = placeholderNumber(getNodeName(*tables.nodeNames, first));
    EXPECT_EQ(placeholderNumber(getNodeName(*tables.nodeNames, second)), n + 1);

    // Empty tables have no record of the earlier placeholders, yet the numbers go on from n + 1.
    SceneTables next;
    nameNodes({settings, next}, root());
    EXPECT_EQ(placeholderNumber(getNodeName(*next.nodeNames, first)), n + 2);
    EXPECT_EQ(placeholderNumber(getNodeName(*next.nodeNames, second)), n + 3);
}

TEST_F(NodeNaming, NumberingOfUnnamedNodesStartsAtZero) {
    // In a process of its own, where no node has been numbered yet.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Expectations that fail in the child do not reach the parent, so the child reports through
    // its exit code.
    EXPECT_EXIT(
        {
            INode* unnamed = add(u"", mesh());
            nameNodes(pass(), root());
            std::exit(utf8(getNodeName(*tables.nodeNames, unnamed)) == "_noname_0" ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace scenetest
