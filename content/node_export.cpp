// Placeholder until this subsystem lands: keeps the build linking.
#include "content/node_export.h"
void exportNodeTree(Exporter&, INode*, int) {}
void exportNode(Exporter&, INode*, Object*, int) {}
int writeGeometryElement(Exporter&, INode*, Object*, int) { return 0; }
ObjectBucket* findOwner(Exporter&, INode*) { return nullptr; }
void createPart(Exporter&, ObjectBucket*, const MCHAR*, const Matrix3&) {}
void writeTransform(Exporter&, XmlNode, const Matrix3&, int) {}
