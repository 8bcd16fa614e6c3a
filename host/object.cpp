/*
 * Builds the concrete objects and converts those with a mesh to triangle objects. A TriObject
 * converts to itself, an EditableObject to a new object, so a caller must compare the result with
 * the source before calling DeleteThis. The remaining kinds inherit the refusals of Object.
 */
#include "host/object.h"

#include <atomic>

namespace {
// Atomic, so objects may be made and destroyed on several threads without losing a count.
std::atomic<int> liveTriObjects{0};

class PlainObject : public Object {
public:
    using Object::Object;
};
}  // namespace

TriObject::TriObject() : Object(GEOMOBJECT_CLASS_ID, triObjectClassID, true) { ++liveTriObjects; }
TriObject::~TriObject() { --liveTriObjects; }
int TriObject::liveCount() { return liveTriObjects; }

int TriObject::CanConvertToType(Class_ID type) { return type == triObjectClassID; }

Object* TriObject::ConvertToType(TimeValue, Class_ID type) {
    return type == triObjectClassID ? this : nullptr;
}

EditableObject::EditableObject() : Object(GEOMOBJECT_CLASS_ID, EDITABLE_OBJECT_CLASS_ID, true) {}

int EditableObject::CanConvertToType(Class_ID type) { return type == triObjectClassID; }

Object* EditableObject::ConvertToType(TimeValue, Class_ID type) {
    if (!(type == triObjectClassID)) return nullptr;
    // The mesh is copied by value, so edits to the result leave this object alone. Ownership
    // passes to the caller.
    auto* copy = new TriObject;
    copy->mesh = mesh;
    return copy;
}

std::unique_ptr<Object> MakeShapeObject() {
    return std::make_unique<PlainObject>(SHAPE_CLASS_ID, SHAPE_OBJECT_CLASS_ID, true);
}
std::unique_ptr<Object> MakeDummyObject() {
    return std::make_unique<PlainObject>(HELPER_CLASS_ID, DUMMY_CLASS_ID, false);
}
std::unique_ptr<Object> MakeLightObject() {
    return std::make_unique<PlainObject>(LIGHT_CLASS_ID, LIGHT_OBJECT_CLASS_ID, true);
}
std::unique_ptr<Object> MakeCameraObject() {
    return std::make_unique<PlainObject>(CAMERA_CLASS_ID, CAMERA_OBJECT_CLASS_ID, true);
}
