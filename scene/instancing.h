// Which nodes share one geometry, and what has been written for each.
#pragma once

#include "host/matrix3.h"
#include "host/strclass.h"
#include "scene/state.h"
#include "scene/transforms.h"

#include <memory>

class INode;
class Mtl;
class Object;

struct ObjectBucket {
    Object* object = nullptr;  // not owned; null for the scene root's record
    int templateNameSet = 0;
    WStr templateName;
    WStr fileName;
    int partGeometryId = 0;  // the id of the part's "geometry" when this record owns a part; 0: none
    Matrix3 ownerTransform;  // the part's rigid placement; flags cleared until a part is created
    Point3 stretchScale;
    Quat stretchRotation;
    int mirrored = 0;
    Mtl* material = nullptr;  // not owned
    int templateId = 0;
    int geometryId = 0;
    bool planned = false;          // its geometry is among the tables' planned ones
    ObjectBucket* next = nullptr;  // the next older record of the same object; not owned
};

// The records of one export, owned by the table and freed with it. Look-ups
// take constant time on average, however many objects and records there are.
class GeometryTable {
public:
    GeometryTable();
    ~GeometryTable();
    GeometryTable(const GeometryTable&) = delete;
    GeometryTable& operator=(const GeometryTable&) = delete;

    struct Impl;
    std::unique_ptr<Impl> impl;
};

// The record of (object, key), added when there is none. When several records
// of the object lie within the tolerances of the key, the one added last wins.
ObjectBucket* findBucket(SceneTables& e, Object* object, const GeometryKey& key);
// The scene root's record (added on first use); null for any other node.
ObjectBucket* findRootBucket(SceneTables& e, INode* node);
// The instancing pass over the subtree of node: a record for every exportable
// node's geometry, named after the first node in tree order that has it,
// and the geometries the export walk will write, in its order.
void collectInstances(ScenePass pass, INode* node);
