// The export walk: geometries, templates, instances, parts and components.
#pragma once

#include "content/xml.h"
#include "host/matrix3.h"

class Exporter;
class INode;
class Object;
struct ObjectBucket;

// The walk over the subtree of node, a node before its children.
void exportNodeTree(Exporter& e, INode* node);
// mirrored: whether the node's object transform mirrors (isMirrored).
void exportNode(Exporter& e, INode* node, Object* object, int mirrored);
int writeGeometryElement(Exporter& e, INode* node, Object* meshObject, int mirrored);
ObjectBucket* findOwner(Exporter& e, INode* node);
// transform: the part's placement, rigid (rotation and translation only).
void createPart(Exporter& e, ObjectBucket* record, const MCHAR* name, const Matrix3& transform);
void writeTransform(Exporter& e, XmlNode element, const Matrix3& transform);
