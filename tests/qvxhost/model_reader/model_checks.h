// What the model reader tests share: reading a model into a host scene and
// finding their way around it.
#pragma once

#include "host/interface.h"
#include "qvxhost/model_reader.h"
#include "support/support.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace modeltest {

using qvxtest::fs::path;

// Reads the model, failing the test with the reader's message when it fails.
std::unique_ptr<Scene> readModel(const path& file, const path& textureFolder = {});

// The node at a path of names below the root, such as "Set/Seat1"; null when absent.
INode* findNode(INode* root, const std::string& names);
std::vector<std::string> childNames(INode* node);
std::string name(INode* node);
std::string prop(INode* node, const std::string& key);  // "" when absent

StdMat* standard(Mtl* mtl);                // the material as a standard one, or null
std::string mapFile(Mtl* mtl, int mapId);  // the bitmap file name of a map, or ""
float mapAmount(Mtl* mtl, int mapId);

Mesh& meshOf(INode* node);  // the node's triangle mesh; the node must show one

std::string base64(const std::string& bytes);  // for data URIs
// A whole PNG image of 2 by 2 RGB pixels, as Python's png module writes it.
std::string smallPng();

void expectRow(const Matrix3& m, int row, Point3 expected, float tolerance = 1e-5f);

}  // namespace modeltest
