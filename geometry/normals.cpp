// The table of distinct vertex normals of one mesh.
//
// The written order is fixed by 1001 chains, each listing its normals newest
// first, walked from chain 0 to 1000. The chains serve that order only and
// are worked out once, when the normals are numbered, by a counting sort on
// the chain number; records carry no chain links. Finding a normal goes through an open-addressing index on
// the quantised components, so adding and finding stay constant time on average however many normals share a
// chain.
#include "geometry/normals.h"

#include "geometry/line_writer.h"
#include "geometry/numbers.h"
#include "host/mesh.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdint>
#include <deque>
#include <vector>

namespace {

constexpr int kChains = 1001;

// c * 10000 truncated toward zero to a 32-bit whole number. A product that
// does not fit (or is not a number) becomes the most negative whole number,
// as the processor's truncating conversion gives it.
float quantise(float c) {
    float p = c * 10000.0f;
    if (!(p >= -2147483648.0f && p < 2147483648.0f)) return float(INT32_MIN);
    return float(std::int32_t(p));
}

struct Key {
    float x, y, z;
};

Key quantise(const Point3& n) { return {quantise(n.x), quantise(n.y), quantise(n.z)}; }

std::uint32_t bits(float v) { return std::bit_cast<std::uint32_t>(v); }

int chainOf(const Key& k) {
    std::uint32_t sum = (bits(k.y) >> 16) + (bits(k.x) >> 8) + bits(k.z);
    return int(sum % kChains);
}

// Quantised values are whole numbers held as floats: never -0, never NaN, so
// equal bit patterns are exactly equal floats.
std::uint64_t hashOf(const Key& k) {
    std::uint64_t h = bits(k.x) * 0x9E3779B97F4A7C15ull;
    h ^= (h >> 29) + bits(k.y) * 0xC2B2AE3D27D4EB4Full;
    h ^= (h >> 32) + bits(k.z) * 0x165667B19E3779F9ull;
    return h ^ (h >> 31);
}

bool same(const NormalDesc& d, const Key& k) { return d.x == k.x && d.y == k.y && d.z == k.z; }

}  // namespace

struct NormalTable::Impl {
    std::deque<NormalDesc> records;  // in the order added; stable addresses for the hints
    std::vector<std::uint32_t> slots = std::vector<std::uint32_t>(1024, 0);  // record + 1, 0 free
    // The record each vertex's own normal and each face's normal went to when
    // collected. The writer asks for these again in about the order they were
    // added, so trying the hint first reads records close together instead of
    // scattered index slots.
    std::vector<const NormalDesc*> byVertex, byFace;
    std::vector<Key> numbered;  // the keys in the written order, once numbered

    const NormalDesc* find(const Key& k) const {
        const size_t mask = slots.size() - 1;
        for (size_t i = hashOf(k) & mask;; i = (i + 1) & mask) {
            std::uint32_t slot = slots[i];
            if (!slot) return nullptr;
            const NormalDesc& d = records[slot - 1];
            if (same(d, k)) return &d;
        }
    }

    void insertSlot(const Key& k, std::uint32_t record) {
        const size_t mask = slots.size() - 1;
        size_t i = hashOf(k) & mask;
        while (slots[i]) i = (i + 1) & mask;
        slots[i] = record + 1;
    }

    const NormalDesc* add(const Key& k) {
        if (const NormalDesc* d = find(k)) return d;
        if ((records.size() + 1) * 2 > slots.size()) grow();
        NormalDesc& d = records.emplace_back();
        d.x = k.x;
        d.y = k.y;
        d.z = k.z;
        insertSlot(k, std::uint32_t(records.size() - 1));
        return &d;
    }

    // The number of normal n: the hinted record's when it holds n's key (keys
    // are distinct, so that is the record the index would find), else the
    // index's answer.
    int indexNear(const Point3& n, const std::vector<const NormalDesc*>& hints, size_t at) const {
        const Key k = quantise(n);
        const NormalDesc* d = at < hints.size() ? hints[at] : nullptr;
        if (!d || !same(*d, k)) d = find(k);
        return d ? d->index : -1;
    }

    // The records in the written order: chain by chain, each chain newest
    // first. Sorting by chain number rather than following links from record
    // to record lets the reads of scattered records overlap.
    std::vector<std::uint32_t> writtenOrder() const {
        std::vector<std::uint16_t> chain(records.size());
        std::vector<std::uint32_t> start(kChains + 1, 0);
        for (size_t r = 0; r < records.size(); ++r) {
            chain[r] = std::uint16_t(chainOf({records[r].x, records[r].y, records[r].z}));
            ++start[chain[r] + 1u];
        }
        for (int c = 0; c < kChains; ++c) start[size_t(c) + 1] += start[size_t(c)];
        std::vector<std::uint32_t> order(records.size());
        for (size_t r = records.size(); r-- > 0;) order[start[chain[r]]++] = std::uint32_t(r);
        return order;
    }

    // Room for about `expected` records without growing: a mesh has about
    // one normal per vertex, and each doubling on the way there would rehash
    // every record so far.
    void reserve(size_t expected) {
        size_t size = slots.size();
        while (size < expected * 2 + 2) size *= 2;
        if (size == slots.size()) return;
        slots.assign(size, 0);
        for (size_t r = 0; r < records.size(); ++r)
            insertSlot({records[r].x, records[r].y, records[r].z}, std::uint32_t(r));
    }

    void grow() {
        slots.assign(slots.size() * 2, 0);
        for (size_t r = 0; r < records.size(); ++r)
            insertSlot({records[r].x, records[r].y, records[r].z}, std::uint32_t(r));
    }
};

NormalTable::NormalTable() : impl(std::make_unique<Impl>()) {}
NormalTable::~NormalTable() = default;

int findNormal(const NormalTable& table, const Point3& normal) {
    const NormalDesc* d = table.impl->find(quantise(normal));
    return d ? d->index : -1;
}

int normalCount(const NormalTable& table) { return int(table.impl->records.size()); }

namespace {

// The corner's render vertex, or null when the face names no vertex of the mesh.
RVertex* cornerVertex(Mesh& mesh, int face, int corner) {
    DWORD v = mesh.faces[size_t(face)].v[corner];
    return v < DWORD(mesh.getNumVerts()) ? mesh.getRVertPtr(int(v)) : nullptr;
}

// How a corner's normal is chosen: a normal given on the mesh wins; a face
// outside every smoothing group, or a vertex without render normals, takes
// the face normal; a single render normal is taken as it is. With several,
// the first whose smoothing mask meets the face's is taken, and when none
// does (render normals out of step with the face's mask) the face normal, so
// that the corner never points outside the "vn" list.
const RNormal* matchingNormal(const RVertex& r, DWORD mask) {
    const int n = std::min(r.normalCount(), int(r.ern.size()));
    for (int i = 0; i < n; ++i)
        if (r.ern[size_t(i)].getSmGroup() & mask) return &r.ern[size_t(i)];
    return nullptr;
}

// Adds the normals one corner may take (see lookupNormal). Only the first add
// of a normal places it in the written order, so adds that can only repeat
// earlier ones are skipped: a vertex's own normals do not depend on the face,
// and a face's normal is the same for its three corners. That saves most of
// the three million look-ups a large mesh would make.
struct CornerCollector {
    Mesh& mesh;
    NormalTable::Impl& table;
    std::vector<bool> vertexAdded = std::vector<bool>(size_t(mesh.getNumVerts()), false);
    int faceAdded = -1;

    void addFaceNormal(int face) {
        if (faceAdded == face) return;
        faceAdded = face;
        table.byFace[size_t(face)] = table.add(quantise(mesh.getFaceNormal(face)));
    }

    void operator()(int face, int corner) {
        const DWORD mask = mesh.faces[size_t(face)].getSmGroup();
        const RVertex* r = cornerVertex(mesh, face, corner);
        const int n = r ? r->normalCount() : 0;
        const bool specified = r && (r->rFlags & SPECIFIED_NORMAL);
        if (!specified && (n == 0 || mask == 0)) {
            addFaceNormal(face);
            return;
        }
        const size_t v = mesh.faces[size_t(face)].v[corner];
        if (!vertexAdded[v]) {
            vertexAdded[v] = true;
            if (specified || n == 1) {
                table.byVertex[v] = table.add(quantise(r->rn.getNormal()));
            } else {
                const int listed = std::min(n, int(r->ern.size()));
                for (int i = 0; i < listed; ++i) table.add(quantise(r->ern[size_t(i)].getNormal()));
            }
        }
        if (!specified && n > 1 && !matchingNormal(*r, mask)) addFaceNormal(face);
    }
};

const Point3& lookupNormal(Mesh& mesh, int face, int corner) {
    const DWORD mask = mesh.faces[size_t(face)].getSmGroup();
    const RVertex* r = cornerVertex(mesh, face, corner);
    if (r && (r->rFlags & SPECIFIED_NORMAL)) return r->rn.getNormal();
    const int n = r ? r->normalCount() : 0;
    if (n == 0 || mask == 0) return mesh.getFaceNormal(face);
    if (n == 1) return r->rn.getNormal();
    const RNormal* match = matchingNormal(*r, mask);
    return match ? match->getNormal() : mesh.getFaceNormal(face);
}

}  // namespace

int cornerNormalIndex(Mesh& mesh, const NormalTable& table, int face, int corner) {
    return findNormal(table, lookupNormal(mesh, face, corner));
}

CornerNormalIndices::CornerNormalIndices(Mesh& mesh, const NormalTable& table)
    : mesh_(mesh), table_(table), byVertex_(size_t(mesh.getNumVerts()), -2) {}

void CornerNormalIndices::corners(int face, int (&numbers)[3]) const {
    int faceNumber = -2;  // looked up once for the corners that take it
    for (int c = 0; c < 3; ++c) numbers[c] = corner(face, c, faceNumber);
}

int CornerNormalIndices::corner(int face, int corner, int& faceNumber) const {
    const NormalTable::Impl& table = *table_.impl;
    const DWORD mask = mesh_.faces[size_t(face)].getSmGroup();
    const DWORD v = mesh_.faces[size_t(face)].v[corner];
    const RVertex* r = cornerVertex(mesh_, face, corner);
    const int n = r ? r->normalCount() : 0;
    if (r && ((r->rFlags & SPECIFIED_NORMAL) || (n == 1 && mask))) {
        // Two threads asking at once both find the same number; relaxed
        // atomics make that race harmless and cost what plain reads cost.
        std::atomic_ref<int> cached(byVertex_[v]);
        int number = cached.load(std::memory_order_relaxed);
        if (number == -2) {
            number = table.indexNear(r->rn.getNormal(), table.byVertex, v);
            cached.store(number, std::memory_order_relaxed);
        }
        return number;
    }
    if (n == 0 || mask == 0) {
        if (faceNumber == -2)
            faceNumber = table.indexNear(mesh_.getFaceNormal(face), table.byFace, size_t(face));
        return faceNumber;
    }
    return cornerNormalIndex(mesh_, table_, face, corner);
}

namespace {

// Numbering first gathers the keys in a tight loop whose record reads
// overlap; writing then reads them in sequence.
void numberNormals(NormalTable& table) {
    NormalTable::Impl& t = *table.impl;
    const std::vector<std::uint32_t> order = t.writtenOrder();
    t.numbered.resize(order.size());
    for (size_t i = 0; i < order.size(); ++i) {
        NormalDesc& d = t.records[order[i]];
        d.index = int(i);
        t.numbered[i] = {d.x, d.y, d.z};
    }
}

}  // namespace

void writeNormals(LineWriter& lines, const NormalTable& table) {
    writeNormals(lines, table, 0, table.impl->numbered.size());
}

void writeNormals(LineWriter& lines, const NormalTable& table, size_t begin, size_t end) {
    const std::vector<Key>& numbered = table.impl->numbered;
    for (size_t i = begin; i < end && i < numbered.size(); ++i) {
        const Key& k = numbered[i];
        lines.normal(Point3(k.x * 0.0001f, k.y * 0.0001f, k.z * 0.0001f));
    }
}

std::unique_ptr<NormalTable> collectNormalTable(Mesh& mesh) {
    auto table = std::make_unique<NormalTable>();
    table->impl->byVertex.assign(size_t(mesh.getNumVerts()), nullptr);
    table->impl->byFace.assign(size_t(mesh.getNumFaces()), nullptr);
    table->impl->reserve(size_t(mesh.getNumVerts()));
    CornerCollector collect{mesh, *table->impl};
    const int faces = mesh.getNumFaces();
    for (int f = 0; f < faces; ++f)
        for (int c = 0; c < 3; ++c) collect(f, c);
    numberNormals(*table);
    return table;
}

std::unique_ptr<NormalTable> buildNormalTable(Mesh& mesh) {
    mesh.buildRenderNormals();
    return collectNormalTable(mesh);
}

std::unique_ptr<NormalTable> collectNormalTable(const NumberStyle& style, MaxSDK::Util::TextFile::Writer& out,
                                                Mesh& mesh) {
    std::unique_ptr<NormalTable> table = collectNormalTable(mesh);
    LineWriter lines(style, out);
    writeNormals(lines, *table);
    return table;
}

std::unique_ptr<NormalTable> buildNormalTable(const NumberStyle& style, MaxSDK::Util::TextFile::Writer& out,
                                              Mesh& mesh) {
    mesh.buildRenderNormals();
    return collectNormalTable(style, out, mesh);
}
