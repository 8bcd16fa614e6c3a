// Scenes built in code for the scene-analysis tests, and what the passes
// read and fill: the settings and the tables, nothing else of an export.
#pragma once

#include "host/interface.h"
#include "host/matrix3.h"
#include "host/object.h"
#include "scene/state.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace scenetest {

class SceneFixture : public ::testing::Test {
protected:
    Scene scene;
    ExportSettings settings;
    SceneTables tables;

    ScenePass pass() { return {settings, tables}; }

    INode* root() const { return scene.root(); }
    Object* mesh() { return scene.addObject(std::make_unique<TriObject>()); }
    Object* dummy() { return scene.addObject(MakeDummyObject()); }
    Object* light() { return scene.addObject(MakeLightObject()); }
    Object* camera() { return scene.addObject(MakeCameraObject()); }

    INode* add(INode* parent, const std::u16string& name, Object* object,
               const Matrix3& transform = Matrix3(1)) {
        INode* node = parent->AddChild(name.c_str());
        node->SetObject(object);
        node->SetObjTM(transform);
        return node;
    }
    INode* add(const std::u16string& name, Object* object, const Matrix3& transform = Matrix3(1)) {
        return add(root(), name, object, transform);
    }
};

// The test name of a case of a parameter table: the case's label.
template <class Case>
std::string labelOf(const ::testing::TestParamInfo<Case>& caseInfo) {
    return caseInfo.param.label;
}

inline std::string utf8(const MCHAR* text) { return text ? WStr(text).ToUTF8() : "(none)"; }

}  // namespace scenetest
