/*
 * Derives face normals and per-vertex render normals from the current vertices, faces and
 * smoothing masks. Face normals come first, then a table of the faces around each vertex, and last
 * the grouping of those faces by shared smoothing bits. Normals specified on the mesh take the
 * place of grouping, so they must be set before the build. Results are a snapshot: after a change
 * to the mesh they stay stale until the next build.
 */
#include "host/mesh.h"

#include <algorithm>

void Mesh::setSpecifiedNormal(int vertex, const Point3& normal) { specified_.set(vertex, normal); }

void Mesh::buildRenderNormals() {
    const size_t nv = verts.size();
    const size_t nf = faces.size();
    faceNormals_.assign(nf, Point3());
    rverts_.assign(nv, RVertex());

    for (size_t f = 0; f < nf; ++f) {
        const Face& face = faces[f];
        // A face with an index out of range keeps the zero normal. It is still listed around its
        // valid corners, where its mask can join groups though it adds nothing to their sums.
        if (face.v[0] >= nv || face.v[1] >= nv || face.v[2] >= nv) continue;
        const Point3& a = verts[face.v[0]];
        const Point3& b = verts[face.v[1]];
        const Point3& c = verts[face.v[2]];
        faceNormals_[f] = CrossProd(b - a, c - b).Normalize();
    }

    // Faces around each vertex, in face order (compressed rows).
    std::vector<unsigned> start(nv + 1, 0);
    // Counts go one place up so that the running sum turns them into row starts: counts 2, 0, 3
    // give start = 0, 2, 2, 5, and vertex v owns entries start[v] up to start[v + 1].
    for (const Face& face : faces)
        for (DWORD v : face.v)
            if (v < nv && face.smGroup) ++start[v + 1];
    for (size_t v = 0; v < nv; ++v) start[v + 1] += start[v];
    std::vector<unsigned> around(start[nv]);
    // A moving write position per vertex; start itself must stay intact for the reading loop
    // below.
    std::vector<unsigned> fill(start.begin(), start.end() - 1);
    for (size_t f = 0; f < nf; ++f) {
        const Face& face = faces[f];
        if (!face.smGroup) continue;
        for (DWORD v : face.v)
            if (v < nv) around[fill[v]++] = unsigned(f);
    }

    struct Group {
        DWORD mask;
        Point3 sum;
    };
    std::vector<Group> groups;
    for (size_t v = 0; v < nv; ++v) {
        RVertex& rv = rverts_[v];
        auto spec = specified_.find(int(v));
        if (spec != specified_.end()) {
            rv.rFlags = SPECIFIED_NORMAL | 1;
            rv.rn = RNormal(spec->second, 0);
            continue;
        }
        // A face joins every group it shares a smoothing bit with; those
        // groups merge into the earliest of them. Groups therefore never
        // share a bit, and grouping is transitive.
        groups.clear();
        unsigned previous = ~0u;
        for (unsigned i = start[v]; i < start[v + 1]; ++i) {
            unsigned f = around[i];
            // Faces were listed in order, so repeats of one face are adjacent and comparing with
            // the last is enough.
            if (f == previous) continue;  // a degenerate face naming the vertex twice
            previous = f;
            DWORD mask = faces[f].smGroup;
            Point3 n = faceNormals_[f];
            int into = -1;
            for (size_t g = 0; g < groups.size();) {
                if (groups[g].mask & mask) {
                    if (into < 0) {
                        into = int(g);
                        ++g;
                    } else {
                        // With groups of masks 1 and 2, a face of mask 3 leaves one group of mask
                        // 3. After the erase the next group sits at g, so g does not advance.
                        groups[size_t(into)].mask |= groups[g].mask;
                        groups[size_t(into)].sum += groups[g].sum;
                        groups.erase(groups.begin() + std::ptrdiff_t(g));
                    }
                } else {
                    ++g;
                }
            }
            if (into < 0) {
                groups.push_back({mask, n});
            } else {
                groups[size_t(into)].mask |= mask;
                groups[size_t(into)].sum += n;
            }
        }
        // Groups have non-zero masks that share no bit, so a 32-bit mask allows at most 32 of them
        // and the count stays clear of the flag bits.
        rv.rFlags = DWORD(std::min<size_t>(groups.size(), NORCT_MASK));
        if (groups.size() == 1) {
            rv.rn = RNormal(groups[0].sum.Normalize(), groups[0].mask);
        } else if (groups.size() > 1) {
            for (const Group& g : groups) rv.ern.emplace_back(g.sum.Normalize(), g.mask);
            rv.rn = rv.ern.front();
        }
    }
}
