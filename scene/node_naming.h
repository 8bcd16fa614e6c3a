// The unique name of every exportable node of one export.
#pragma once

#include "host/strclass.h"

#include <memory>

#include "scene/state.h"

class INode;

// A node's entry in the table: its unique name once the naming pass gave it.
struct NodeList {
    INode* node = nullptr;
    int named = 0;
    // Null until named is set; points into the table's set of names, whose
    // texts never move, so that each name is kept once.
    const MCHAR* name = nullptr;
};

// Look-ups by node and by name take constant time on average whatever the
// scene's size; entries are never removed, so every text handed out stays
// valid until the table is destroyed.
class NodeNameTable {
public:
    NodeNameTable();
    ~NodeNameTable();
    NodeNameTable(const NodeNameTable&) = delete;
    NodeNameTable& operator=(const NodeNameTable&) = delete;

    struct Impl;
    std::unique_ptr<Impl> impl;
};

// The naming pass over the subtree of node, a node before its children.
void nameNodes(ScenePass pass, INode* node);
// The naming pass over fresh tables, returned: every exportable node's
// unique name, and its plain file name claimed before any file is written.
SceneTables nameScene(const ExportSettings& settings, INode* root);
NodeList* findOrAddNode(NodeNameTable& table, INode* node);
// The first free name of the sequence name, name_0, name_01, ..., now taken.
const MCHAR* makeUniqueName(NodeNameTable& table, const MCHAR* name);
// The node's unique name, or null when the naming pass did not name it.
const MCHAR* getNodeName(NodeNameTable& table, INode* node);
