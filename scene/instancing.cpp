// Geometry records. Two nodes share one when they show the very same
// evaluated object with stretch parts equal within tolerances, the same
// mirror sign and the same material. The tolerance
// rules out hashing the stretch exactly, so records are also filed by object
// and a coarse cell of their stretch scale: a look-up compares only records of
// its object in the one or two cells per axis that a match can lie in.
#include "scene/instancing.h"

#include "host/inode.h"
#include "scene/exportable.h"
#include "scene/node_naming.h"
#include "scene/walk.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace {

constexpr int kScaleDigits = 4;  // stretch scales match within 5e-5
constexpr float kRotationTolerance = 1e-6f;
constexpr double kCellWidth = 1e-3;  // well above the scale tolerance
// A match lies within the tolerance; twice that absorbs every rounding.
const double kCellMargin = 2.0 * digitTolerance(kScaleDigits);
// Beyond this the cell numbers would lose precision. Records with such scales,
// or scales that are not numbers, go on a list of their object that every
// look-up compares; a key with such a scale is compared with every record of
// its object.
constexpr double kCellLimit = 1e12;

bool sameKey(const ObjectBucket& record, const GeometryKey& key) {
    return record.mirrored == key.mirrored && record.material == key.material &&
           pointsNear(record.stretchScale, key.stretchScale, kScaleDigits) &&
           record.stretchRotation.Equals(key.stretchRotation, kRotationTolerance);
}

bool placeable(const Point3& scale) {
    for (int i = 0; i < 3; ++i)
        if (!(std::fabs(double(scale[i])) < kCellLimit)) return false;  // also NaN
    return true;
}

// Cells are centred on whole multiples of their width, so that the common
// scales (1, 2, 0.5) lie in the middle of one rather than on an edge.
long long cellIndex(double value) { return static_cast<long long>(std::floor(value / kCellWidth + 0.5)); }

// Mirror sign and material are part of the cell, so that many materials on
// one object do not crowd one cell.
struct Cell {
    Object* object;
    Mtl* material;
    int mirrored;
    long long x, y, z;
    bool operator==(const Cell&) const = default;
};

struct CellHash {
    size_t operator()(const Cell& c) const {
        size_t h = std::hash<Object*>()(c.object);
        h = (h ^ std::hash<Mtl*>()(c.material)) * 0x100000001b3ull;
        h = (h ^ std::hash<int>()(c.mirrored)) * 0x100000001b3ull;
        for (long long v : {c.x, c.y, c.z}) h = (h ^ std::hash<long long>()(v)) * 0x100000001b3ull;
        return h;
    }
};

constexpr std::uint32_t kNone = UINT32_MAX;

}  // namespace

// Records live in the order they were added (their age), each linked to the
// next older record of its object and of its cell, so every list is a chain
// from its newest record, as the host's tables keep them.
struct GeometryTable::Impl {
    struct Entry {
        ObjectBucket record;
        std::uint32_t olderOfObject;
        std::uint32_t olderInCell;  // or in its object's list of records without a cell
    };
    std::deque<Entry> entries;  // never moves an entry: records are handed out by address
    std::unordered_map<Object*, std::uint32_t> newestOfObject;
    std::unordered_map<Object*, std::uint32_t> newestUnplaced;  // scales without a cell
    std::unordered_map<Cell, std::uint32_t, CellHash> newestInCell;
    std::unordered_map<INode*, std::unique_ptr<ObjectBucket>> roots;

    template <class Map, class Key>
    static std::uint32_t newest(const Map& map, const Key& key) {
        auto it = map.find(key);
        return it == map.end() ? kNone : it->second;
    }

    // The age of the newest record of a chain that matches, or -1.
    long long newestMatch(std::uint32_t age, std::uint32_t Entry::*older, const GeometryKey& key) const {
        for (; age != kNone; age = entries[age].*older)
            if (sameKey(entries[age].record, key)) return age;
        return -1;
    }

    ObjectBucket* lookUp(Object* object, const GeometryKey& key) {
        long long best = -1;
        const Point3& s = key.stretchScale;
        if (!placeable(s)) {
            best = newestMatch(newest(newestOfObject, object), &Entry::olderOfObject, key);
        } else {
            long long low[3] = {}, high[3] = {};
            for (int i = 0; i < 3; ++i) {
                low[i] = cellIndex(double(s[i]) - kCellMargin);
                high[i] = cellIndex(double(s[i]) + kCellMargin);
            }
            for (long long x = low[0]; x <= high[0]; ++x)
                for (long long y = low[1]; y <= high[1]; ++y)
                    for (long long z = low[2]; z <= high[2]; ++z)
                        best = std::max(best, newestMatch(newest(newestInCell, Cell{object, key.material,
                                                                                    key.mirrored, x, y, z}),
                                                          &Entry::olderInCell, key));
            if (!newestUnplaced.empty())
                best = std::max(best, newestMatch(newest(newestUnplaced, object), &Entry::olderInCell, key));
        }
        return best < 0 ? nullptr : &entries[size_t(best)].record;
    }

    ObjectBucket* add(Object* object, const GeometryKey& key) {
        const Point3& s = key.stretchScale;
        // Every allocation comes before the first change: a failure leaves the
        // table as it was.
        std::uint32_t& ofObject = newestOfObject.try_emplace(object, kNone).first->second;
        std::uint32_t& filed = placeable(s)
                                   ? newestInCell
                                         .try_emplace(Cell{object, key.material, key.mirrored, cellIndex(s.x),
                                                           cellIndex(s.y), cellIndex(s.z)},
                                                      kNone)
                                         .first->second
                                   : newestUnplaced.try_emplace(object, kNone).first->second;
        const auto age = std::uint32_t(entries.size());
        Entry& entry = entries.emplace_back(Entry{ObjectBucket{}, ofObject, filed});
        ObjectBucket& record = entry.record;
        record.object = object;
        record.stretchScale = s;
        record.stretchRotation = key.stretchRotation;
        record.mirrored = key.mirrored;
        record.material = key.material;
        if (ofObject != kNone) record.next = &entries[ofObject].record;
        ofObject = age;
        filed = age;
        return &record;
    }
};

GeometryTable::GeometryTable() : impl(std::make_unique<Impl>()) {}
GeometryTable::~GeometryTable() = default;

ObjectBucket* findBucket(SceneTables& e, Object* object, const GeometryKey& key) {
    GeometryTable::Impl& table = *e.geometryTable->impl;
    if (ObjectBucket* record = table.lookUp(object, key)) return record;
    return table.add(object, key);
}

ObjectBucket* findRootBucket(SceneTables& e, INode* node) {
    if (!node || !node->IsRootNode()) return nullptr;
    auto& record = e.geometryTable->impl->roots[node];
    if (!record) {
        record = std::make_unique<ObjectBucket>();
        record->stretchScale = Point3(1.0f, 1.0f, 1.0f);
        record->stretchRotation = IdentQuat;
    }
    return record.get();
}

namespace {

// What the walk will export of a node: it skips a hidden one unless hidden
// nodes are exported, and one whose object has no triangle mesh.
bool exported(const ExportSettings& settings, INode* node, Object* object) {
    return (settings.exportHidden || !node->IsHidden(0, FALSE)) && object &&
           object->CanConvertToType(triObjectClassID);
}

// The walk leaves the subtree of a node it fails at; what it would write
// there is left out of the plan too, though the subtree's nodes still name
// records as they always did.
struct InstancingPass {
    ScenePass pass;
    std::unordered_set<INode*> failed;

    bool underFailure(INode* node) {
        if (failed.empty()) return false;
        INode* parent = node->GetParentNode();
        if (!parent || !failed.count(parent)) return false;
        failed.insert(node);
        return true;
    }

    void collectNode(INode* node) {
        if (node->IsRootNode()) {
            findRootBucket(pass.tables, node);
            return;
        }
        const bool skipped = underFailure(node);
        if (!isExportable(pass.settings, node)) return;
        Object* object = node->EvalWorldState(pass.settings.time).obj;
        // The walk reads the key only of a node it exports.
        bool walked = false;
        try {
            walked = exported(pass.settings, node, object);
        } catch (...) {
            failed.insert(node);
        }
        GeometryKey key;
        try {
            key = geometryKeyOf(pass.settings, node);
        } catch (...) {
            // A node whose transform or material cannot be read gets no record
            // here; the export walk meets the same error and logs it under the
            // node's name.
            if (walked) failed.insert(node);
            return;
        }
        ObjectBucket* record = findBucket(pass.tables, object, key);
        if (!record->templateNameSet) {
            record->templateName = getNodeName(*pass.tables.nodeNames, node);
            record->templateNameSet = 1;
        }
        if (skipped || !walked || record->planned) return;
        record->planned = true;
        pass.tables.plannedGeometries.push_back({node, object});
    }
};

}  // namespace

void collectInstances(ScenePass pass, INode* node) {
    // In the export walk's order, so that a record is named after the first
    // node the walk meets with it.
    InstancingPass instancing{pass, {}};
    PreOrderWalk walk(node);
    while (INode* next = walk.next()) instancing.collectNode(next);
}

SceneTables instanceScene(const ExportSettings& settings, SceneTables named, INode* root) {
    collectInstances({settings, named}, root);
    return named;
}
