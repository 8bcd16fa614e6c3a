// Placeholder until this subsystem lands: keeps the build linking.
#include "geometry/normals.h"
struct NormalTable::Impl {};
NormalTable::NormalTable() = default;
NormalTable::~NormalTable() = default;
void addNormal(NormalTable&, const Point3&) {}
int findNormal(const NormalTable&, const Point3&) { return -1; }
int cornerNormalIndex(Exporter&, Mesh&, const NormalTable&, int, int) { return -1; }
std::unique_ptr<NormalTable> buildNormalTable(Exporter&, MaxSDK::Util::TextFile::Writer&, Mesh&) {
    return std::make_unique<NormalTable>();
}
