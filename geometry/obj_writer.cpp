// Placeholder until this subsystem lands: keeps the build linking.
#include "export/exporter.h"
#include "geometry/obj_writer.h"
WStr sanitizeFileName(const MCHAR* name) { return WStr(name); }
int Exporter::writeGeometryFiles(INode*, Object*, int, WStr&) { return 0; }
