// The one order of every walk over the scene.
#include "scene/walk.h"

#include "scene_fixture.h"

#include <string>
#include <vector>

namespace {

using namespace scenetest;

// Turns a walk into a list of names, so that each expectation compares a whole visiting order at
// once.
class WalkOrder : public SceneFixture {
protected:
    // The names met, with the subtree of every node named skip left out.
    std::vector<std::string> names(INode* start, const std::string& skip = "") {
        std::vector<std::string> met;
        PreOrderWalk walk(start);
        while (INode* node = walk.next()) {
            // The name is recorded before it is compared, so a skipped node stays in the list and
            // only what lies under it goes.
            met.push_back(utf8(node->GetName()));
            if (met.back() == skip) walk.skipChildren();
        }
        return met;
    }
};

TEST_F(WalkOrder, ParentsComeBeforeChildrenInTheHostsOrder) {
    INode* a = add(u"A", dummy());
    add(a, u"A1", mesh());
    INode* a2 = add(a, u"A2", dummy());
    add(a2, u"A2x", mesh());
    add(u"B", mesh());
    root()->SetName(u"root");
    EXPECT_EQ(names(root()), (std::vector<std::string>{"root", "A", "A1", "A2", "A2x", "B"}));
    EXPECT_EQ(names(a), (std::vector<std::string>{"A", "A1", "A2", "A2x"}))
        << "only the subtree of the start";
    EXPECT_EQ(names(root(), "A"), (std::vector<std::string>{"root", "A", "B"}));
    // Only A2x drops out. The walk must then climb past A to find B, since A2 has no later
    // sibling.
    EXPECT_EQ(names(root(), "A2"), (std::vector<std::string>{"root", "A", "A1", "A2", "B"}));
    EXPECT_TRUE(names(nullptr).empty());
}

TEST_F(WalkOrder, AChainOfAnyDepthCostsNoStack) {
    constexpr int kDepth = 200000;
    INode* at = root();
    for (int i = 0; i < kDepth; ++i) at = add(at, u"n", dummy());
    int count = 0;
    INode* last = nullptr;
    for (PreOrderWalk walk(root()); INode* node = walk.next();) {
        ++count;
        last = node;
    }
    // The root is met too, hence 200001.
    EXPECT_EQ(count, kDepth + 1);
    EXPECT_EQ(last, at);
}

}  // namespace
