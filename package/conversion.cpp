// Placeholder until this subsystem lands: keeps the build linking.
#include "package/conversion.h"
void convertTextures(Exporter&, HINSTANCE, const MCHAR*, const MCHAR*) {}
