// The module's entry on Windows: the system calls it when the host loads the
// module. It keeps the module's handle; the module's resources (dialogs,
// version) are in its file already. It stands where the load-time
// initialiser stands on POSIX.
#include "export/exporter.h"
#include "host/interface.h"
#include "plugin/plugin.h"
#include "platform/winapi.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) {
        MaxSDK::Util::UseLanguagePackLocale();
        hInstance = module;
        DisableThreadLibraryCalls(module);
        registerModuleResources(module);
    }
    return TRUE;
}
