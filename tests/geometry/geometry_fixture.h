// What the geometry tests share: the parts of an export the geometry writer
// is handed (the settings, the log, the scene's tables, the working folder),
// over a temporary working folder with an open log, and small meshes.
#pragma once

#include "base/export_log.h"
#include "base/textures.h"
#include "base/work_folder.h"
#include "geometry/numbers.h"
#include "geometry/obj_writer.h"
#include "geometry/output.h"
#include "host/interface.h"
#include "host/object.h"
#include "scene/node_naming.h"
#include "support/support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace geomtest {

using namespace qvxtest;

// The parts, each under its own name; handed to a writer as the view it
// takes.
struct GeometryParts {
    ExportSettings settings;
    ExportLog log;
    SceneTables tables;
    WorkFolder folder;
    DecidedTextures decided;

    operator GeometryOutput() { return {settings, log, folder, decided, tables}; }
    operator ScenePass() { return {settings, tables}; }
    operator NumberStyle() const { return NumberStyle(settings); }
};

class GeometryTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetCOREInterface(&ip);
        e.folder.workFolder = work.folder().c_str();
        e.log.logOpen = e.log.log.Open(u16(logDir.path() / "export.log").c_str()) ? 1 : 0;
        ASSERT_TRUE(e.log.logOpen);
    }
    void TearDown() override { SetCOREInterface(nullptr); }

    // The log entries written so far (closes the log).
    std::vector<std::string> logLines() {
        e.log.log.Close();
        e.log.logOpen = 0;
        return readLines(logDir.path() / "export.log");
    }

    INode* addNode(const MCHAR* name, Object* object) {
        INode* node = scene.root()->AddChild(name);
        node->SetObject(object);
        return node;
    }
    TriObject* addMesh() { return static_cast<TriObject*>(scene.addObject(std::make_unique<TriObject>())); }
    // Writes the node's files after naming the scene's nodes; name becomes
    // the geometry file's once the writer has chosen it. made keeps what
    // the writer said it made.
    int write(INode* node, int mirrored, WStr& name) {
        nameNodes(e, scene.root());
        made = GeometryFiles{};
        const int written = writeGeometryFiles(e, node, node->GetObjectRef(), mirrored, made);
        if (!made.fileName.isNull()) name = made.fileName;
        return written;
    }
    std::string file(const std::string& name) { return readFile(work / name); }

    TempDir work, logDir;
    Scene scene;
    Interface ip{scene};
    GeometryParts e;
    GeometryFiles made;
};

inline Face face(DWORD a, DWORD b, DWORD c, DWORD smoothing = 0, MtlID id = 0) {
    Face f;
    f.setVerts(a, b, c);
    f.setSmGroup(smoothing);
    f.setMatID(id);
    return f;
}

}  // namespace geomtest
