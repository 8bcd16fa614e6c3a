// The test program in the place of the loaded exporter module.
#include "support/support.h"

#include "export/exporter.h"
#include "plugin/plugin.h"
#include "platform/winapi.h"

namespace qvxtest {
void useTestProgramAsModule() {
    static bool done = false;
    if (done) return;
    done = true;
#if defined(_WIN32)
    // The test program's file carries the module's version resource.
    hInstance = GetModuleHandleW(nullptr);
#else
    hInstance = RegisterModule(reinterpret_cast<const void*>(&useTestProgramAsModule));
#endif
    registerModuleResources(hInstance);
}
}  // namespace qvxtest
