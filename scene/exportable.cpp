// Placeholder until this subsystem lands: keeps the build linking.
#include "scene/exportable.h"
int isExportable(Exporter&, INode*) { return 0; }
int isCamera(Exporter&, INode*) { return 0; }
