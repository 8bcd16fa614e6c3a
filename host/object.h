// Objects a node can show, as the host evaluates them.
#pragma once

#include "host/maxtypes.h"
#include "host/mesh.h"

#include <memory>

class Object {
public:
    Object(SClass_ID superClass, Class_ID classId, bool renderable)
        : superClass_(superClass), classId_(classId), renderable_(renderable) {}
    virtual ~Object() = default;
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    SClass_ID SuperClassID() const { return superClass_; }
    Class_ID ClassID() const { return classId_; }
    BOOL IsRenderable() const { return renderable_; }
    void SetRenderable(bool renderable) { renderable_ = renderable; }

    virtual int CanConvertToType([[maybe_unused]] Class_ID type) { return 0; }
    // The object itself when it already is of that type, else a new object
    // that the caller deletes with DeleteThis.
    virtual Object* ConvertToType([[maybe_unused]] TimeValue t, [[maybe_unused]] Class_ID type) {
        return nullptr;
    }
    // For objects made by ConvertToType only.
    virtual void DeleteThis() { delete this; }

private:
    SClass_ID superClass_;
    Class_ID classId_;
    bool renderable_;
};

class TriObject : public Object {
public:
    TriObject();
    ~TriObject() override;
    Mesh& GetMesh() { return mesh; }
    int CanConvertToType(Class_ID type) override;
    Object* ConvertToType(TimeValue t, Class_ID type) override;

    Mesh mesh;
    // Triangle objects alive now; a converted copy that is never deleted shows here.
    static int liveCount();
};

// A renderable object whose triangle mesh is a new copy on every conversion.
class EditableObject : public Object {
public:
    EditableObject();
    Mesh mesh;
    int CanConvertToType(Class_ID type) override;
    Object* ConvertToType(TimeValue t, Class_ID type) override;
};

// Shapes, helpers, lights and cameras: objects without a mesh.
std::unique_ptr<Object> MakeShapeObject();
std::unique_ptr<Object> MakeDummyObject();
std::unique_ptr<Object> MakeLightObject();
std::unique_ptr<Object> MakeCameraObject();

class ObjectState {
public:
    ObjectState() = default;
    explicit ObjectState(Object* o) : obj(o) {}
    Object* obj = nullptr;
};
