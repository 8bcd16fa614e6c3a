// The host's main interface, the scene it holds, units, and window helpers.
#pragma once

#include "host/inode.h"
#include "host/maxtypes.h"
#include "host/mtl.h"
#include "host/strclass.h"

#include <memory>
#include <vector>

// An open scene: the node tree with the objects and materials it uses.
class Scene {
public:
    Scene();
    INode* root() const { return root_.get(); }
    Object* addObject(std::unique_ptr<Object> object);
    template <class T>
    T* addMaterial(std::unique_ptr<T> material) {
        T* raw = material.get();
        materials_.push_back(std::move(material));
        return raw;
    }
    MSTR fileName;     // the current scene file name; empty: never saved
    MSTR folder;       // the folder relative bitmap names resolve against
    int unitType = 5;  // metres
    float unitMultiplier = 1.0f;
    TimeValue animationStart = 0;

private:
    std::unique_ptr<INode> root_;
    std::vector<std::unique_ptr<Object>> objects_;
    std::vector<std::unique_ptr<MtlBase>> materials_;
};

class Interface {
public:
    explicit Interface(Scene& scene) : scene_(scene) {}
    INode* GetRootNode() const { return scene_.root(); }
    Interval GetAnimRange() const { return {scene_.animationStart, scene_.animationStart}; }
    HWND GetMAXHWnd() const { return mainWindow_; }
    void SetMAXHWnd(HWND window) { mainWindow_ = window; }
    const MSTR& GetCurFileName() const { return scene_.fileName; }
    Scene& scene() const { return scene_; }

private:
    Scene& scene_;
    HWND mainWindow_ = nullptr;
};

// The interface the host runs with now (units and paths are read from it).
Interface* GetCOREInterface();
void SetCOREInterface(Interface* ip);

// Units: 0 inches, 1 feet, 2 miles, 3 millimetres, 4 centimetres,
// 5 metres, 6 kilometres; other values are passed on as they are.
int GetMasterUnitInfo(int* type, float* scale);

// Centres a window on its parent (or on the screen without one).
void CenterWindow(HWND window, HWND parent);

namespace MaxSDK::Util {
// Lets the module use the locale of the host's language pack; the host here
// keeps the process locale.
void UseLanguagePackLocale();
}  // namespace MaxSDK::Util
