// What the geometry tests share: an export state over a temporary working
// folder with an open log and a content document, and small meshes.
#pragma once

#include "export/exporter.h"
#include "geometry/obj_writer.h"
#include "host/interface.h"
#include "host/object.h"
#include "scene/node_naming.h"
#include "support/support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace geomtest {

using namespace qvxtest;

class GeometryTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetCOREInterface(&ip);
        e.ip = &ip;
        e.workFolder = work.folder().c_str();
        e.nextId = 1;
        e.doc = std::make_unique<XmlDocument>();
        e.projectElem = appendElement(*e.doc, *e.doc, u"project");
        e.texturesElem = appendElement(*e.doc, e.projectElem, u"textures");
        e.logOpen = e.log.Open(u16(logDir.path() / "export.log").c_str()) ? 1 : 0;
        ASSERT_TRUE(e.logOpen);
    }
    void TearDown() override { SetCOREInterface(nullptr); }

    // The log entries written so far (closes the log).
    std::vector<std::string> logLines() {
        e.log.Close();
        e.logOpen = 0;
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
    Exporter e;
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
