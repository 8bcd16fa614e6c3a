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
    hInstance = RegisterModule(reinterpret_cast<const void*>(&useTestProgramAsModule));
    registerModuleResources(hInstance);
}
}  // namespace qvxtest
