// What the module does when the host loads it: keep its handle, register its
// resources. It stands where the system's module entry would be called.
#include "export/exporter.h"
#include "host/interface.h"
#include "plugin/plugin.h"
#include "platform/winapi.h"

namespace {
__attribute__((constructor)) void moduleAttached() {
    MaxSDK::Util::UseLanguagePackLocale();
    hInstance = RegisterModule(reinterpret_cast<const void*>(&moduleAttached));
    DisableThreadLibraryCalls(hInstance);
    registerModuleResources(hInstance);
}
}  // namespace
