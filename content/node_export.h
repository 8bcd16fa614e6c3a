// The export walk: geometries, templates, instances, parts and components.
#pragma once

#include "content/xml.h"
#include "host/matrix3.h"

#include <memory>
#include <unordered_map>

class Exporter;
class INode;
class Object;
struct ObjectBucket;

// What findOwner learnt during one export: each node's geometry record and
// the owner found through it, good while no part has been made since.
struct OwnerCache {
    struct Entry {
        ObjectBucket* record = nullptr;
        ObjectBucket* owner = nullptr;
        unsigned long long epoch = 0;
        bool known = false;
    };
    std::unordered_map<INode*, Entry> entries;
    unsigned long long epoch = 1;  // advanced by every part made
};

// The walk over the subtree of node, a node before its children.
void exportNodeTree(Exporter& e, INode* node);
// mirrored: whether the node's object transform mirrors (isMirrored).
void exportNode(Exporter& e, INode* node, Object* object, int mirrored);
int writeGeometryElement(Exporter& e, INode* node, Object* meshObject, int mirrored);
ObjectBucket* findOwner(Exporter& e, INode* node);
// transform: the part's placement, rigid (rotation and translation only).
void createPart(Exporter& e, ObjectBucket* record, const MCHAR* name, const Matrix3& transform);
void writeTransform(Exporter& e, XmlNode element, const Matrix3& transform);
