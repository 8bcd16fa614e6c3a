// Placeholder until this subsystem lands: keeps the build linking.
#include "package/packaging.h"
int packageWorkFolder(Exporter&, const char16_t*) { return 0; }
void cleanUpWorkFolder(Exporter&) {}
