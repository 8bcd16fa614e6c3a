// Placeholder until this subsystem lands: keeps the build linking.
#include "content/content.h"
void createContentSkeleton(Exporter&) {}
void writeProjectHeader(Exporter&) {}
