/*
 * Checks which nodes of a scene get exported and which count as cameras. A table of cases builds
 * one node each, with or without a mesh below it, and compares the answer with the expected 1 or
 * 0. Separate tests cover nodes below lights and cameras, the root and a null node. The fixture
 * supplies the scene, the objects and the settings passed to each call.
 */
#include "scene/exportable.h"

#include "scene_fixture.h"

namespace scenetest {
namespace {

enum class Kind { None, Mesh, Dummy, Light, Camera };

struct ExportableCase {
    const char* label;
    Kind kind;
    bool withChild;
    bool hidden;
    int exportHidden;
    int exportable;
};
// GoogleTest finds this by the argument's type and prints the label instead of the raw bytes of
// the case.
void PrintTo(const ExportableCase& c, std::ostream* out) { *out << c.label; }

class ExportableRule : public SceneFixture, public ::testing::WithParamInterface<ExportableCase> {
protected:
    Object* objectOf(Kind kind) {
        switch (kind) {
        case Kind::Mesh: return mesh();
        case Kind::Dummy: return dummy();
        case Kind::Light: return light();
        case Kind::Camera: return camera();
        case Kind::None: break;
        }
        // Kind::None gives a node without an object, which must be answered with 0 and not fail.
        return nullptr;
    }
};

using ExportableTest = SceneFixture;

TEST_P(ExportableRule, DecidesByTheFirstRuleThatApplies) {
    const ExportableCase& c = GetParam();
    INode* node = add(u"Node", objectOf(c.kind));
    node->SetHidden(c.hidden);
    // The child is a visible mesh, which is exportable itself.
    if (c.withChild) add(node, u"Child", mesh());
    settings.exportHidden = c.exportHidden;
    EXPECT_EQ(isExportable(settings, node), c.exportable);
}

// A hidden mesh gives 0, but 1 with a child or with exportHidden set. A dummy needs the child:
// exportHidden alone leaves it at 0. Lights, cameras and nodes without an object stay at 0 even
// with a child.
INSTANTIATE_TEST_SUITE_P(
    Scene, ExportableRule,
    ::testing::Values(ExportableCase{"VisibleMesh", Kind::Mesh, false, false, 0, 1},
                      ExportableCase{"HiddenMesh", Kind::Mesh, false, true, 0, 0},
                      ExportableCase{"HiddenMeshWithChild", Kind::Mesh, true, true, 0, 1},
                      ExportableCase{"HiddenMeshWhenHiddenAreExported", Kind::Mesh, false, true, 1, 1},
                      ExportableCase{"Dummy", Kind::Dummy, false, false, 0, 0},
                      ExportableCase{"DummyWhenHiddenAreExported", Kind::Dummy, false, false, 1, 0},
                      ExportableCase{"DummyWithChild", Kind::Dummy, true, false, 0, 1},
                      ExportableCase{"HiddenDummyWithChild", Kind::Dummy, true, true, 0, 1},
                      ExportableCase{"Light", Kind::Light, false, false, 0, 0},
                      ExportableCase{"LightWithChild", Kind::Light, true, false, 0, 0},
                      ExportableCase{"Camera", Kind::Camera, false, false, 0, 0},
                      ExportableCase{"CameraWithChild", Kind::Camera, true, false, 0, 0},
                      ExportableCase{"NoObject", Kind::None, false, false, 0, 0},
                      ExportableCase{"NoObjectWithChild", Kind::None, true, false, 0, 0}),
    labelOf<ExportableCase>);

// The lamp's refusal is not passed down: the mesh below it gives 1. The target gives 0 for its own
// sake, as a dummy without children.
TEST_F(ExportableTest, ChildrenOfLightsAndCamerasAreJudgedByThemselves) {
    INode* lamp = add(u"Lamp", light());
    INode* shade = add(lamp, u"Shade", mesh());
    INode* cam = add(u"Cam", camera());
    INode* target = add(cam, u"Target", dummy());
    EXPECT_EQ(isExportable(settings, shade), 1);
    EXPECT_EQ(isExportable(settings, target), 0);
}

TEST_F(ExportableTest, RootAndNoNodeAreNotExportable) {
    // With a mesh below it the root still gives 0, unlike a dummy in the same place.
    add(u"Box", mesh());
    EXPECT_EQ(isExportable(settings, root()), 0);
    EXPECT_EQ(isExportable(settings, nullptr), 0);
    EXPECT_EQ(isCamera(settings, nullptr), 0);
}

TEST_F(ExportableTest, IsCameraOnlyForTheCameraClass) {
    EXPECT_EQ(isCamera(settings, add(u"Cam", camera())), 1);
    EXPECT_EQ(isCamera(settings, add(u"Lamp", light())), 0);
    EXPECT_EQ(isCamera(settings, add(u"Box", mesh())), 0);
    EXPECT_EQ(isCamera(settings, add(u"Empty", nullptr)), 0);
}

}  // namespace
}  // namespace scenetest
