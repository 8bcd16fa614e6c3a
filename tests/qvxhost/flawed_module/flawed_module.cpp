// A plug-in module that is wrong in one way, chosen when it is built, so
// that the host program's checks and exit statuses can be seen at work.
#include "host/plugapi.h"

#include <stdexcept>

namespace {

// One value is compiled in for the whole module, so a build has one fault and answers soundly
// elsewhere. OldVersion alters LibVersion, NoClass the class count and LibClassDesc, NotAnExporter
// the superclass ID, NoQvx the second extension, and the last three the outcome of DoExport.
enum Flaw { OldVersion, NoClass, NotAnExporter, NoQvx, Fails, Throws, Cancels };
// The build must define QVX_FLAW as one of the names above; without it the module does not
// compile.
constexpr Flaw kFlaw = QVX_FLAW;

class Exporter : public SceneExport {
public:
    int ExtCount() override { return 2; }
    // NoQvx swaps the second extension and leaves ExtCount at 2. The index is not checked:
    // whatever is not 0 gets the second answer.
    const MCHAR* Ext(int n) override { return n == 0 ? u"obj" : kFlaw == NoQvx ? u"mtl" : u"qvx"; }
    const MCHAR* LongDesc() override { return u"Flawed"; }
    const MCHAR* ShortDesc() override { return u"Flawed"; }
    const MCHAR* AuthorName() override { return u""; }
    const MCHAR* CopyrightMessage() override { return u""; }
    const MCHAR* OtherMessage1() override { return u""; }
    const MCHAR* OtherMessage2() override { return u""; }
    unsigned int Version() override { return 1; }
    void ShowAbout(HWND) override {}
    int DoExport(const MCHAR*, ExpInterface*, Interface*, BOOL, DWORD) override {
        // Nothing here catches this, so the exception leaves the module and reaches the host's
        // call.
        if (kFlaw == Throws) throw std::runtime_error("the disk caught fire");
        return kFlaw == Fails ? IMPEXP_FAIL : kFlaw == Cancels ? IMPEXP_CANCEL : IMPEXP_SUCCESS;
    }
};

class Desc : public ClassDesc {
public:
    int IsPublic() override { return 1; }
    // Each call makes a new exporter and keeps no pointer to it, so deleting it falls to the
    // caller.
    void* Create(BOOL) override { return new Exporter; }
    const MCHAR* ClassName() override { return u"Flawed"; }
    SClass_ID SuperClassID() override {
        return kFlaw == NotAnExporter ? GEOMOBJECT_CLASS_ID : SCENE_EXPORT_CLASS_ID;
    }
    Class_ID ClassID() override { return Class_ID(0x1234, 0x5678); }
    const MCHAR* Category() override { return u"Scene Export"; }
};

}  // namespace

extern "C" {
__attribute__((visibility("default"))) const MCHAR* LibDescription() { return u"Flawed module"; }
__attribute__((visibility("default"))) int LibNumberClasses() { return kFlaw == NoClass ? 0 : 1; }
__attribute__((visibility("default"))) ClassDesc* LibClassDesc(int i) {
    // One descriptor serves all calls and belongs to the module; callers must not delete it.
    static Desc desc;
    // Has to agree with LibNumberClasses: under NoClass the count is 0 and even index 0 gives
    // null.
    return i == 0 && kFlaw != NoClass ? &desc : nullptr;
}
__attribute__((visibility("default"))) unsigned long LibVersion() {
    return kFlaw == OldVersion ? 0x3E8A2C00ul : 0x42682C01ul;  // another release; a later revision
}
__attribute__((visibility("default"))) int CanAutoDefer() { return 1; }
}
