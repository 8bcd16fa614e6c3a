// Placeholder until this subsystem lands: keeps the build linking.
#include "export/exporter.h"
#include "geometry/numbers.h"
float snapToZero(float v) { return v; }
const MCHAR* Exporter::formatFloat(float) { return u""; }
const MCHAR* Exporter::formatUV(const Point3&) { return u""; }
const MCHAR* Exporter::formatColor(const Color&) { return u""; }
const MCHAR* Exporter::formatNormal(const Point3&) { return u""; }
const MCHAR* Exporter::formatPoint(const Point3&, float) { return u""; }
const MCHAR* Exporter::formatAxisAngle(const Point3&, float) { return u""; }
