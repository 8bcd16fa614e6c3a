// The export walk: each distinct geometry is written once; every exported
// node becomes an instance (separate objects) or a component of a part
// (single object).
#include "content/node_export.h"

#include "export/exporter.h"
#include "export/progress.h"
#include "host/inode.h"
#include "scene/exportable.h"
#include "scene/instancing.h"
#include "scene/node_naming.h"
#include "scene/transforms.h"

#include <cmath>
#include <exception>

namespace {

// The host's name of a node for a log line. Asking for it must not raise a
// second error inside the handler of the first.
WStr hostName(INode* node) {
    try {
        return WStr(node->GetName());
    } catch (...) {
        return WStr();
    }
}

const MCHAR* uniqueName(Exporter& e, INode* node) {
    const MCHAR* name = getNodeName(*e.nodeNames, node);
    return name ? name : u"";
}

// A triangle object converted for one export: deleted on every way out when
// it is a copy, never when it is the evaluated object itself.
class ConvertedMesh {
public:
    ConvertedMesh(Exporter& e, Object* object)
        : object_(object), mesh_(object->ConvertToType(e.time, triObjectClassID)) {}
    ~ConvertedMesh() {
        if (mesh_ && mesh_ != object_) mesh_->DeleteThis();
    }
    ConvertedMesh(const ConvertedMesh&) = delete;
    ConvertedMesh& operator=(const ConvertedMesh&) = delete;
    Object* get() const { return mesh_; }

private:
    Object* object_;
    Object* mesh_;
};

void exportSeparate(Exporter& e, INode* node, Object* object, int mirrored, ObjectBucket* record) {
    if (record->templateId == 0) {
        {
            ConvertedMesh mesh(e, object);
            record->geometryId = mesh.get() ? writeGeometryElement(e, node, mesh.get(), mirrored) : 0;
        }
        record->templateId = e.takeId();  // taken even when the geometry was not written
        if (record->geometryId == 0) return;
        if (!record->templateNameSet) {
            record->templateName = uniqueName(e, node);
            record->templateNameSet = 1;
        }
        XmlNode element = appendElement(*e.doc, e.templatesElem, u"template");
        setIntAttribute(element, u"id", record->templateId);
        setTextAttribute(element, u"name", record->templateName);
        setIntAttribute(element, u"geometryid", record->geometryId);
        e.libraryNames.AddName(record->templateName);
    } else if (record->geometryId == 0) {
        return;  // an earlier node of this geometry failed and said so
    }
    XmlNode instance = appendElement(*e.doc, e.designElem, u"instance");
    setIntAttribute(instance, u"id", e.takeId());
    setIntAttribute(instance, u"templateid", record->templateId);
    const MCHAR* name = uniqueName(e, node);
    if (!(record->templateName == name)) setTextAttribute(instance, u"name", name);
    writeTransform(e, instance, objectTransform(e, node));
    ++e.exportedCount;
}

void exportSingle(Exporter& e, INode* node, Object* object, int mirrored, ObjectBucket* record) {
    if (record->templateId == 0) {
        WStr fileName;
        {
            ConvertedMesh mesh(e, object);
            int written = mesh.get() ? e.writeGeometryFiles(node, mesh.get(), mirrored, fileName) : 0;
            record->geometryId = written ? e.takeId() : 0;
        }
        record->templateId = e.takeId();
        if (record->geometryId == 0) return;
        record->fileName = fileName;
    } else if (record->geometryId == 0) {
        return;
    }
    ObjectBucket* owner = findOwner(e, node);
    if (!owner) {
        WStr message;
        message.printf(u"Skipped object %s. Reason: failed to obtain its owner.", hostName(node).data());
        e.logLine(message);
        return;
    }
    XmlNode component = appendElement(*e.doc, owner->partGeometry, u"component");
    setIntAttribute(component, u"id", e.takeId());
    setTextAttribute(component, u"name", uniqueName(e, node));
    setTextAttribute(component, u"file", record->fileName);
    // Relative to the part's rigid placement, not to the owner's whole
    // transform: each component's geometry carries its own stretch, and the
    // part's instance carries no stretch to undo.
    Matrix3 ownerInverse = owner->ownerTransform;
    ownerInverse.Invert();
    writeTransform(e, component, objectTransform(e, node) * ownerInverse);
    ++e.exportedCount;
}

}  // namespace

void exportNodeTree(Exporter& e, INode* node) {
    if (e.showProgress) stepProgress(e);
    if (isExportable(e, node)) {
        if (e.showProgress) setProgressLabel(e, uniqueName(e, node));
        if (e.exportHidden || !node->IsHidden(0, FALSE)) {
            Object* object = node->EvalWorldState(e.time).obj;
            // The node's own object transform says whether it is mirrored: it
            // holds the mirroring of every ancestor, exported or not.
            if (object && object->CanConvertToType(triObjectClassID))
                exportNode(e, node, object, isMirrored(e, node));
        }
    }
    // A failure in one child's subtree is logged under the child's host name;
    // its siblings are still exported.
    for (int i = 0; i < node->NumberOfChildren(); ++i) {
        INode* child = node->GetChildNode(i);
        try {
            exportNodeTree(e, child);
        } catch (const std::exception& error) {
            WStr message;
            message.printf(u"An error occured during conversion of object %s. Details:",
                           hostName(child).data());
            e.logLine(message);
            e.logLine(WStr::FromUTF8(error.what()));
        } catch (...) {
            WStr message;
            message.printf(u"An error occured during conversion of object %s.", hostName(child).data());
            e.logLine(message);
        }
    }
}

void exportNode(Exporter& e, INode* node, Object* object, int mirrored) {
    GeometryKey key = geometryKeyOf(e, node);
    key.mirrored = mirrored;
    ObjectBucket* record = findBucket(e, object, key);
    if (e.singleObject)
        exportSingle(e, node, object, mirrored, record);
    else
        exportSeparate(e, node, object, mirrored, record);
}

int writeGeometryElement(Exporter& e, INode* node, Object* meshObject, int mirrored) {
    WStr fileName;
    if (!e.writeGeometryFiles(node, meshObject, mirrored, fileName)) return 0;
    int id = e.takeId();
    XmlNode element = appendElement(*e.doc, e.geometriesElem, u"geometry");
    setIntAttribute(element, u"id", id);
    setTextAttribute(element, u"file", fileName);
    return id;
}

ObjectBucket* findOwner(Exporter& e, INode* node) {
    if (node->IsRootNode()) {
        ObjectBucket* record = findRootBucket(e, node);
        if (!record->partGeometry) {
            WStr name;
            name.printf(u"%s_part%d", e.baseName.data(), ++e.partCounter);
            createPart(e, record, name, Matrix3(1));
        }
        return record;
    }
    ObjectBucket* record = findBucket(e, node->EvalWorldState(e.time).obj, geometryKeyOf(e, node));
    // A node whose geometry already owns a part belongs to that part.
    if (record->partGeometry) return record;
    if (node->UserPropExists(u"QVXPart")) {
        WStr name;
        if (!node->GetUserPropString(WStr(u"QVXPart"), name))
            name.printf(u"%s_part%d", e.baseName.data(), ++e.partCounter);
        createPart(e, record, name, rigidPart(objectTransform(e, node)));
        return record;
    }
    if (INode* parent = node->GetParentNode())
        if (ObjectBucket* owner = findOwner(e, parent)) return owner;
    return nullptr;
}

void createPart(Exporter& e, ObjectBucket* record, const MCHAR* name, const Matrix3& transform) {
    const int base = e.nextId;
    e.nextId += 3;
    XmlNode geometry = appendElement(*e.doc, e.geometriesElem, u"geometry");
    setIntAttribute(geometry, u"id", base);
    XmlNode part = appendElement(*e.doc, e.templatesElem, u"template");
    setIntAttribute(part, u"id", base + 1);
    setTextAttribute(part, u"name", name);
    setIntAttribute(part, u"geometryid", base);
    setIntAttribute(part, u"componenttype", 3);
    XmlNode instance = appendElement(*e.doc, e.singleTemplateElem, u"instance");
    setIntAttribute(instance, u"id", base + 2);
    setIntAttribute(instance, u"templateid", base + 1);
    writeTransform(e, instance, transform);
    record->partGeometry = geometry;
    record->ownerTransform = transform;
}

// The position is written as it is, also for a mirrored node: its geometry
// file is mirrored itself, so the rotation and position of the decomposition
// place it where the node is.
void writeTransform(Exporter& e, XmlNode element, const Matrix3& transform) {
    if (transform.IsIdentity()) return;
    if (isNearIdentity(transform, e.precision, 0)) return;
    if (isNearIdentity(transform, e.precision, 1)) {
        setTextAttribute(element, u"position", e.formatPoint(transform.GetTrans(), e.scale));
        return;
    }
    AffineParts parts;
    decomp_affine(transform, &parts);
    if (!pointsNear(parts.t, Point3(0.0f, 0.0f, 0.0f), e.precision))
        setTextAttribute(element, u"position", e.formatPoint(parts.t, e.scale));
    float angle = 0.0f;
    Point3 axis;
    quatToAxisAngle(parts.q, angle, axis);
    if (std::fabs(double(angle)) >= digitTolerance(e.precision))
        setTextAttribute(element, u"axisangle", e.formatAxisAngle(axis, -angle));
}
