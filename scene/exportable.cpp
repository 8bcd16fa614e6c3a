// Which nodes take part in an export: the naming pass, the instancing pass
// and the export walk all ask this one rule, so they agree on the set.
#include "scene/exportable.h"

#include "host/inode.h"
#include "scene/state.h"

int isCamera(const ExportSettings& e, INode* node) {
    if (!node) return 0;
    Object* object = node->EvalWorldState(e.time).obj;
    return object && object->SuperClassID() == CAMERA_CLASS_ID ? 1 : 0;
}

int isExportable(const ExportSettings& e, INode* node) {
    if (!node) return 0;
    Object* object = node->EvalWorldState(e.time).obj;
    if (!object) return 0;
    if (object->SuperClassID() == LIGHT_CLASS_ID) return 0;
    if (isCamera(e, node)) return 0;
    // A group head or a helper with children passes on names and mirroring,
    // whatever it shows itself.
    if (node->NumberOfChildren() > 0) return 1;
    if (!object->IsRenderable()) return 0;
    if (e.exportHidden) return 1;
    return node->IsHidden(0, FALSE) ? 0 : 1;
}
