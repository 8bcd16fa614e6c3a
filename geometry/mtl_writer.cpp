// Placeholder until this subsystem lands: keeps the build linking.
#include "geometry/mtl_writer.h"
void writeMaterial(Exporter&, MaxSDK::Util::TextFile::Writer&, INode*, int) {}
