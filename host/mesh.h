// The host's triangle mesh, with the render normals the host derives from
// smoothing groups.
#pragma once

#include "host/maxtypes.h"
#include "host/point3.h"

#include <cstddef>
#include <iterator>
#include <stdexcept>
#include <utility>
#include <vector>

using MtlID = unsigned short;
constexpr DWORD FACE_HIDDEN = 8;  // the face's flag bit for a hidden face

class Face {
public:
    DWORD v[3] = {0, 0, 0};
    DWORD smGroup = 0;
    DWORD flags = 0;

    void setVerts(DWORD a, DWORD b, DWORD c) {
        v[0] = a;
        v[1] = b;
        v[2] = c;
    }
    DWORD getVert(int corner) const { return v[corner]; }
    void setSmGroup(DWORD mask) { smGroup = mask; }
    DWORD getSmGroup() const { return smGroup; }
    MtlID getMatID() const { return matID; }
    void setMatID(MtlID id) { matID = id; }
    bool Hidden() const { return (flags & FACE_HIDDEN) != 0; }
    void SetHide(bool hidden) { flags = hidden ? (flags | FACE_HIDDEN) : (flags & ~FACE_HIDDEN); }

private:
    MtlID matID = 0;
};

class TVFace {
public:
    DWORD t[3] = {0, 0, 0};
    void setTVerts(DWORD a, DWORD b, DWORD c) {
        t[0] = a;
        t[1] = b;
        t[2] = c;
    }
    DWORD getTVert(int corner) const { return t[corner]; }
};

using UVVert = Point3;

// A render vertex: how many render normals the vertex has (low 8 bits of
// rFlags), whether its normal was specified on the mesh, the single normal
// and, when there are several, all of them with their smoothing masks.
constexpr DWORD NORCT_MASK = 0xff;
constexpr DWORD SPECIFIED_NORMAL = 0x4000;

class RNormal {
public:
    RNormal() = default;
    RNormal(const Point3& n, DWORD mask) : normal(n), smGroup(mask) {}
    const Point3& getNormal() const { return normal; }
    DWORD getSmGroup() const { return smGroup; }

    Point3 normal;
    DWORD smGroup = 0;
};

class RVertex {
public:
    DWORD rFlags = 0;
    RNormal rn;                // the normal when there is one, or the specified one
    std::vector<RNormal> ern;  // all normals when there are more than one
    int normalCount() const { return int(rFlags & NORCT_MASK); }
};

// The normals given on a mesh for single vertices, read as a map from
// vertex to normal in vertex order. Kept as a table by vertex: a model gives
// one for each of its vertices, and a tree node for each of millions of
// vertices (some 64 bytes against 13) was a tenth of an export's memory.
class SpecifiedNormals {
public:
    using value_type = std::pair<int, Point3>;

    class const_iterator {
    public:
        using value_type = SpecifiedNormals::value_type;
        using difference_type = std::ptrdiff_t;
        using iterator_category = std::forward_iterator_tag;

        const_iterator() = default;
        value_type operator*() const { return {vertex_, owner_->normals_[size_t(vertex_)]}; }
        // The entry pointed at, held by the arrow's result for the expression.
        struct Arrow {
            value_type entry;
            const value_type* operator->() const { return &entry; }
        };
        Arrow operator->() const { return {**this}; }
        const_iterator& operator++() {
            vertex_ = owner_->nextGiven(vertex_ + 1);
            return *this;
        }
        const_iterator operator++(int) {
            const_iterator before = *this;
            ++*this;
            return before;
        }
        bool operator==(const const_iterator& other) const { return vertex_ == other.vertex_; }
        bool operator!=(const const_iterator& other) const { return vertex_ != other.vertex_; }

    private:
        friend class SpecifiedNormals;
        const_iterator(const SpecifiedNormals* owner, int vertex) : owner_(owner), vertex_(vertex) {}
        const SpecifiedNormals* owner_ = nullptr;
        int vertex_ = 0;
    };

    size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    const_iterator begin() const { return {this, nextGiven(0)}; }
    const_iterator end() const { return {this, int(given_.size())}; }
    const_iterator find(int vertex) const { return has(vertex) ? const_iterator(this, vertex) : end(); }
    size_t count(int vertex) const { return has(vertex) ? 1 : 0; }
    const Point3& at(int vertex) const {
        if (!has(vertex)) throw std::out_of_range("no normal is given for the vertex");
        return normals_[size_t(vertex)];
    }
    // A vertex below 0 names no vertex and is passed over.
    void set(int vertex, const Point3& normal) {
        if (vertex < 0) return;
        if (size_t(vertex) >= given_.size()) {
            given_.resize(size_t(vertex) + 1, false);
            normals_.resize(size_t(vertex) + 1);
        }
        if (!given_[size_t(vertex)]) ++count_;
        given_[size_t(vertex)] = true;
        normals_[size_t(vertex)] = normal;
    }

private:
    bool has(int vertex) const {
        return vertex >= 0 && size_t(vertex) < given_.size() && given_[size_t(vertex)];
    }
    int nextGiven(int vertex) const {
        while (size_t(vertex) < given_.size() && !given_[size_t(vertex)]) ++vertex;
        return vertex;
    }

    std::vector<Point3> normals_;
    std::vector<bool> given_;
    size_t count_ = 0;
};

class Mesh {
public:
    std::vector<Point3> verts;
    std::vector<Face> faces;
    std::vector<UVVert> tVerts;
    std::vector<TVFace> tvFace;  // empty, or one per face

    int getNumVerts() const { return int(verts.size()); }
    int getNumFaces() const { return int(faces.size()); }
    int getNumTVerts() const { return int(tVerts.size()); }
    Point3& getVert(int i) { return verts[size_t(i)]; }
    const Point3& getVert(int i) const { return verts[size_t(i)]; }

    // A normal given on the mesh for a vertex replaces its render normals.
    void setSpecifiedNormal(int vertex, const Point3& normal);
    const SpecifiedNormals& specifiedNormals() const { return specified_; }

    // Face normals and render normals from the current vertices: around each
    // vertex, faces with a non-zero smoothing mask fall into one group when
    // their masks share a bit (transitively); each group gives the normalised
    // sum of its faces' unit normals, carrying the union of their masks.
    void buildRenderNormals();
    RVertex* getRVertPtr(int vertex) { return &rverts_[size_t(vertex)]; }
    // The normalised cross product of the face's first two edges.
    Point3& getFaceNormal(int face) { return faceNormals_[size_t(face)]; }

private:
    SpecifiedNormals specified_;
    std::vector<RVertex> rverts_;
    std::vector<Point3> faceNormals_;
};
