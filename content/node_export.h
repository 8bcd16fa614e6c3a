// The export walk: geometries, templates, instances, parts and components.
#pragma once

#include "content/content.h"
#include "geometry/obj_writer.h"
#include "host/matrix3.h"
#include "content/document.h"

#include <memory>
#include <unordered_map>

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

// Where the walk reports each node it comes to: the progress window of the
// driver, in a real export.
struct WalkProgress {
    virtual void step() = 0;                        // one more node of the scene
    virtual void label(const MCHAR* nodeName) = 0;  // the exportable node being exported
protected:
    ~WalkProgress() = default;
};

// The walk over the subtree of node, a node before its children.
void exportNodeTree(ContentBuild b, INode* node);
// mirrored: whether the node's object transform mirrors (isMirrored).
void exportNode(ContentBuild b, INode* node, Object* object, int mirrored);
// owned: a converted copy of the object, deleted once its files are written.
int writeGeometryElement(ContentBuild b, INode* node, Object* meshObject, int mirrored,
                         OwnedObject owned = nullptr);
ObjectBucket* findOwner(ContentBuild b, INode* node);
// transform: the part's placement, rigid (rotation and translation only).
void createPart(ContentBuild b, ObjectBucket* record, const MCHAR* name, const Matrix3& transform);
void writeTransform(const NumberStyle& e, XmlNode element, const Matrix3& transform);
