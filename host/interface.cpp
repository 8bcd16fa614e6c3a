/*
 * Keeps one global, non-owning interface pointer through which unit queries reach the current
 * scene, and lets a scene take ownership of its objects.
 */
#include "host/interface.h"

namespace {
Interface* coreInterface = nullptr;
}

Scene::Scene() : root_(INode::MakeRoot()) {}

Object* Scene::addObject(std::unique_ptr<Object> object) {
    Object* raw = object.get();
    objects_.push_back(std::move(object));
    return raw;
}

Interface* GetCOREInterface() { return coreInterface; }
void SetCOREInterface(Interface* ip) { coreInterface = ip; }

int GetMasterUnitInfo(int* type, float* scale) {
    // Used when no interface is set; the same values a new Scene starts with.
    int t = 5;
    float s = 1.0f;
    if (coreInterface) {
        t = coreInterface->scene().unitType;
        s = coreInterface->scene().unitMultiplier;
    }
    if (type) *type = t;
    if (scale) *scale = s;
    return 1;
}

namespace MaxSDK::Util {
void UseLanguagePackLocale() {}
}  // namespace MaxSDK::Util
