// The export walk: geometries, templates, instances, parts and components.
#pragma once

#include "content/xml.h"
#include "host/matrix3.h"

class Exporter;
class INode;
class Object;
struct ObjectBucket;

void exportNodeTree(Exporter& e, INode* node, int mirrored);
void exportNode(Exporter& e, INode* node, Object* object, int mirrored);
int writeGeometryElement(Exporter& e, INode* node, Object* meshObject, int mirrored);
ObjectBucket* findOwner(Exporter& e, INode* node);
void createPart(Exporter& e, ObjectBucket* record, const MCHAR* name, const Matrix3& transform);
void writeTransform(Exporter& e, XmlNode element, const Matrix3& transform, int mirrored);
