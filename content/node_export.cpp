// The export walk: each distinct geometry is written once; every exported
// node becomes an instance (separate objects) or a component of a part
// (single object).
#include "content/node_export.h"

#include "geometry/obj_writer.h"
#include "host/inode.h"
#include "base/export_log.h"
#include "scene/exportable.h"
#include "scene/instancing.h"
#include "scene/node_naming.h"
#include "scene/transforms.h"
#include "scene/walk.h"

#include <cmath>
#include <exception>
#include <memory>
#include <vector>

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

const MCHAR* uniqueName(ContentBuild b, INode* node) {
    const MCHAR* name = getNodeName(*b.tables.nodeNames, node);
    return name ? name : u"";
}

// A triangle object converted for one export: deleted on every way out when
// it is a copy, never when it is the evaluated object itself; the geometry
// writer takes the copy over, to delete it once its files are written.
class ConvertedMesh {
public:
    ConvertedMesh(const ExportSettings& e, Object* object)
        : mesh_(object->ConvertToType(e.time, triObjectClassID)),
          copy_(mesh_ && mesh_ != object ? mesh_ : nullptr) {}
    Object* get() const { return mesh_; }
    OwnedObject handOver() { return std::move(copy_); }

private:
    Object* mesh_;
    OwnedObject copy_;
};

// The texture elements of what one geometry's files collected, in the order
// collected; the geometry's own id follows them.
void describeTextures(ContentBuild b, const std::vector<CollectedTexture>& textures) {
    ContentDocument& e = b.document;
    if (!e.doc) return;
    for (const CollectedTexture& texture : textures) {
        XmlNode element = appendElement(*e.doc, e.texturesElem, u"texture");
        setIntAttribute(element, u"id", e.takeId());
        setTextAttribute(element, u"file", texture.referenced.data());
    }
}

// The geometry writer writes the node's files and says what it made; the
// description and the package list take what it collected also when the
// writing failed part-way, as its copies are in the working folder.
int writeGeometry(ContentBuild b, INode* node, Object* meshObject, int mirrored, OwnedObject owned,
                  WStr& fileName) {
    GeometryFiles made;
    const auto keep = [&] {
        describeTextures(b, made.textures);
        if (made.written || !made.textures.empty()) b.state.written.push_back(std::move(made));
    };
    int written = 0;
    try {
        written = writeGeometryFiles(b.geometry(), node, meshObject, mirrored, made, std::move(owned));
    } catch (...) {
        keep();
        throw;
    }
    fileName = made.fileName;
    keep();
    return written;
}

void exportSeparate(ContentBuild b, INode* node, Object* object, int mirrored, ObjectBucket* record) {
    ContentDocument& e = b.document;
    if (record->templateId == 0) {
        {
            ConvertedMesh mesh(b.settings(), object);
            Object* converted = mesh.get();
            record->geometryId =
                converted ? writeGeometryElement(b, node, converted, mirrored, mesh.handOver()) : 0;
        }
        record->templateId = e.takeId();  // taken even when the geometry was not written
        if (record->geometryId == 0) return;
        if (!record->templateNameSet) {
            record->templateName = uniqueName(b, node);
            record->templateNameSet = 1;
        }
        XmlNode element = appendElement(*e.doc, e.templatesElem, u"template");
        setIntAttribute(element, u"id", record->templateId);
        setTextAttribute(element, u"name", record->templateName);
        setIntAttribute(element, u"geometryid", record->geometryId);
        b.state.libraryNames.AddName(record->templateName);
    } else if (record->geometryId == 0) {
        return;  // an earlier node of this geometry failed and said so
    }
    XmlNode instance = appendElement(*e.doc, e.designElem, u"instance");
    setIntAttribute(instance, u"id", e.takeId());
    setIntAttribute(instance, u"templateid", record->templateId);
    const MCHAR* name = uniqueName(b, node);
    if (!(record->templateName == name)) setTextAttribute(instance, u"name", name);
    writeTransform(b.style, instance, objectTransform(b.settings(), node));
    ++b.state.exportedCount;
}

void exportSingle(ContentBuild b, INode* node, Object* object, int mirrored, ObjectBucket* record) {
    ContentDocument& e = b.document;
    if (record->templateId == 0) {
        WStr fileName;
        {
            ConvertedMesh mesh(b.settings(), object);
            Object* converted = mesh.get();
            int written =
                converted ? writeGeometry(b, node, converted, mirrored, mesh.handOver(), fileName) : 0;
            record->geometryId = written ? e.takeId() : 0;
        }
        record->templateId = e.takeId();
        if (record->geometryId == 0) return;
        record->fileName = fileName;
    } else if (record->geometryId == 0) {
        return;
    }
    ObjectBucket* owner = findOwner(b, node);
    if (!owner) {
        WStr message;
        message.printf(u"Skipped object %s. Reason: failed to obtain its owner.", hostName(node).data());
        b.log.logLine(message);
        return;
    }
    XmlNode component = appendElement(*e.doc, e.partGeometries.at(owner->partGeometryId), u"component");
    setIntAttribute(component, u"id", e.takeId());
    setTextAttribute(component, u"name", uniqueName(b, node));
    setTextAttribute(component, u"file", record->fileName);
    // Relative to the part's rigid placement, not to the owner's whole
    // transform: each component's geometry carries its own stretch, and the
    // part's instance carries no stretch to undo.
    Matrix3 ownerInverse = owner->ownerTransform;
    ownerInverse.Invert();
    writeTransform(b.style, component, objectTransform(b.settings(), node) * ownerInverse);
    ++b.state.exportedCount;
}

}  // namespace

namespace {

void exportOneNode(ContentBuild b, INode* node) {
    const ExportSettings& e = b.settings();
    const bool shown = b.state.showProgress && b.progress;
    if (shown) b.progress->step();
    if (isExportable(e, node)) {
        if (shown) b.progress->label(uniqueName(b, node));
        if (e.exportHidden || !node->IsHidden(0, FALSE)) {
            Object* object = node->EvalWorldState(e.time).obj;
            // The node's own object transform says whether it is mirrored: it
            // holds the mirroring of every ancestor, exported or not.
            if (object && object->CanConvertToType(triObjectClassID))
                exportNode(b, node, object, isMirrored(e, node));
        }
    }
}

// A failure at a node is logged under its host name; the rest of its subtree
// is left, its siblings are still exported.
void logFailure(ExportLog& e, INode* node, const std::exception* error) {
    WStr message;
    if (error) {
        message.printf(u"An error occured during conversion of object %s. Details:", hostName(node).data());
        e.logLine(message);
        e.logLine(WStr::FromUTF8(error->what()));
    } else {
        message.printf(u"An error occured during conversion of object %s.", hostName(node).data());
        e.logLine(message);
    }
}

}  // namespace

// Parent before children, in the host's order, without recursion: a scene
// of any depth costs no stack. A failure at the node the walk starts from
// goes to the caller.
void exportNodeTree(ContentBuild b, INode* node) {
    PreOrderWalk walk(node);
    exportOneNode(b, walk.next());
    for (;;) {
        INode* child = nullptr;
        try {
            child = walk.next();
        } catch (...) {
            // The node's children cannot be listed: its subtree ends here.
            if (walk.listingStart()) throw;
            INode* current = walk.listing();
            walk.leaveListing();
            try {
                throw;
            } catch (const std::exception& error) {
                logFailure(b.log, current, &error);
            } catch (...) {
                logFailure(b.log, current, nullptr);
            }
            continue;
        }
        if (!child) return;
        try {
            exportOneNode(b, child);
        } catch (const std::exception& error) {
            logFailure(b.log, child, &error);
            walk.skipChildren();
        } catch (...) {
            logFailure(b.log, child, nullptr);
            walk.skipChildren();
        }
    }
}

void exportNode(ContentBuild b, INode* node, Object* object, int mirrored) {
    GeometryKey key = geometryKeyOf(b.settings(), node);
    key.mirrored = mirrored;
    ObjectBucket* record = findBucket(b.tables, object, key);
    if (b.settings().singleObject) exportSingle(b, node, object, mirrored, record);
    else exportSeparate(b, node, object, mirrored, record);
}

int writeGeometryElement(ContentBuild b, INode* node, Object* meshObject, int mirrored, OwnedObject owned) {
    WStr fileName;
    if (!writeGeometry(b, node, meshObject, mirrored, std::move(owned), fileName)) return 0;
    ContentDocument& e = b.document;
    int id = e.takeId();
    XmlNode element = appendElement(*e.doc, e.geometriesElem, u"geometry");
    setIntAttribute(element, u"id", id);
    setTextAttribute(element, u"file", fileName);
    return id;
}

// The owner is the record of the nearest node, the node itself first, that
// owns a part already, carries the part property (and so makes one) or is
// the root (which makes the scene's first part). Each node's record and the
// owner found through it are kept until a new part is made, as only a new
// part can change an answer: every node is then looked at once between two
// parts, and a deep scene costs time in proportion to its nodes.
ObjectBucket* findOwner(ContentBuild b, INode* node) {
    ContentState& e = b.state;
    if (!e.owners) e.owners = std::make_unique<OwnerCache>();
    OwnerCache& cache = *e.owners;
    std::vector<OwnerCache::Entry*> walked;
    ObjectBucket* owner = nullptr;
    for (INode* at = node; at; at = at->GetParentNode()) {
        OwnerCache::Entry& entry = cache.entries[at];
        if (entry.known && entry.epoch == cache.epoch) {
            owner = entry.owner;
            break;
        }
        walked.push_back(&entry);
        if (at->IsRootNode()) {
            ObjectBucket* record = findRootBucket(b.tables, at);
            if (record->partGeometryId == 0) {
                WStr name;
                name.printf(u"%s_part%d", e.baseName.data(), ++b.document.partCounter);
                createPart(b, record, name, Matrix3(1));
            }
            owner = record;
            break;
        }
        if (!entry.record)
            entry.record = findBucket(b.tables, at->EvalWorldState(b.settings().time).obj,
                                      geometryKeyOf(b.settings(), at));
        // A node whose geometry already owns a part belongs to that part.
        if (entry.record->partGeometryId != 0) {
            owner = entry.record;
            break;
        }
        if (at->UserPropExists(u"QVXPart")) {
            WStr name;
            if (!at->GetUserPropString(WStr(u"QVXPart"), name))
                name.printf(u"%s_part%d", e.baseName.data(), ++b.document.partCounter);
            createPart(b, entry.record, name, rigidPart(objectTransform(b.settings(), at)));
            owner = entry.record;
            break;
        }
    }
    for (OwnerCache::Entry* entry : walked) {
        entry->owner = owner;
        entry->epoch = cache.epoch;
        entry->known = true;
    }
    return owner;
}

void createPart(ContentBuild b, ObjectBucket* record, const MCHAR* name, const Matrix3& transform) {
    ContentDocument& e = b.document;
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
    writeTransform(b.style, instance, transform);
    e.partGeometries[base] = geometry;
    record->partGeometryId = base;
    record->ownerTransform = transform;
    if (b.state.owners) ++b.state.owners->epoch;  // owners found before may have changed
}

// The position is written as it is, also for a mirrored node: its geometry
// file is mirrored itself, so the rotation and position of the decomposition
// place it where the node is.
void writeTransform(const NumberStyle& e, XmlNode element, const Matrix3& transform) {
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
