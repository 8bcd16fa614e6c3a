// Placeholder until this subsystem lands: keeps the build linking.
#include "scene/node_naming.h"
struct NodeNameTable::Impl {};
NodeNameTable::NodeNameTable() = default;
NodeNameTable::~NodeNameTable() = default;
void nameNodes(Exporter&, INode*) {}
NodeList* findOrAddNode(NodeNameTable&, INode*) { return nullptr; }
const MCHAR* makeUniqueName(NodeNameTable&, const MCHAR* name) { return name; }
const MCHAR* getNodeName(NodeNameTable&, INode*) { return nullptr; }
