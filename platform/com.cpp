/*
 * Counts nested initialisations: S_OK for the first, S_FALSE for further ones, and E_FAIL,
 * uncounted, while COM is marked unavailable.
 */
#include "platform/winapi.h"

namespace {
int comDepth = 0;
bool comAvailable = true;
}  // namespace

void SetComAvailableForTesting(bool available) { comAvailable = available; }

HRESULT CoInitialize(void*) {
    if (!comAvailable) return E_FAIL;
    return comDepth++ == 0 ? S_OK : S_FALSE;
}

void CoUninitialize() {
    if (comDepth > 0) --comDepth;
}
