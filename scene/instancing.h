// Which nodes share one geometry, and what has been written for each.
#pragma once

#include "content/xml.h"
#include "host/matrix3.h"
#include "host/strclass.h"
#include "scene/transforms.h"

#include <memory>

class Exporter;
class INode;
class Object;

struct ObjectBucket {
    Object* object = nullptr;  // not owned; null for the scene root's record
    int templateNameSet = 0;
    WStr templateName;
    WStr fileName;
    XmlNode partGeometry;      // the part's "geometry" when this record owns a part
    Matrix3 ownerTransform;    // flags cleared until a part is created
    Point3 stretchScale;
    Quat stretchRotation;
    int templateId = 0;
    int geometryId = 0;
    ObjectBucket* next = nullptr;
};

class GeometryTable {
public:
    GeometryTable();
    ~GeometryTable();
    GeometryTable(const GeometryTable&) = delete;
    GeometryTable& operator=(const GeometryTable&) = delete;

    struct Impl;
    std::unique_ptr<Impl> impl;
};

ObjectBucket* findBucket(Exporter& e, Object* object, const StretchKey& key);
ObjectBucket* findRootBucket(Exporter& e, INode* node);
void collectInstances(Exporter& e, INode* node);
