// Placeholder until this subsystem lands: keeps the build linking.
#include "scene/instancing.h"
struct GeometryTable::Impl {};
GeometryTable::GeometryTable() = default;
GeometryTable::~GeometryTable() = default;
ObjectBucket* findBucket(Exporter&, Object*, const StretchKey&) { return nullptr; }
ObjectBucket* findRootBucket(Exporter&, INode*) { return nullptr; }
void collectInstances(Exporter&, INode*) {}
