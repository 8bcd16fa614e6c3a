// The OBJ writer's helpers (the writer itself is Exporter::writeGeometryFiles).
#pragma once

#include "host/strclass.h"

// The name with each of \ / : ? " < > | * replaced by an underscore.
WStr sanitizeFileName(const MCHAR* name);
