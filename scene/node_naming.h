// The unique name of every exportable node of one export.
#pragma once

#include "host/strclass.h"

#include <memory>

class Exporter;
class INode;
struct NodeList;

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
void nameNodes(Exporter& e, INode* node);
NodeList* findOrAddNode(NodeNameTable& table, INode* node);
// The first free name of the sequence name, name_0, name_01, ..., now taken.
const MCHAR* makeUniqueName(NodeNameTable& table, const MCHAR* name);
// The node's unique name, or null when the naming pass did not name it.
const MCHAR* getNodeName(NodeNameTable& table, INode* node);
