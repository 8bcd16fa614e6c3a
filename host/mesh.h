// The host's triangle mesh, with the render normals the host derives from
// smoothing groups.
#pragma once

#include "host/maxtypes.h"
#include "host/point3.h"

#include <map>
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
    const std::map<int, Point3>& specifiedNormals() const { return specified_; }

    // Face normals and render normals from the current vertices: around each
    // vertex, faces with a non-zero smoothing mask fall into one group when
    // their masks share a bit (transitively); each group gives the normalised
    // sum of its faces' unit normals, carrying the union of their masks.
    void buildRenderNormals();
    RVertex* getRVertPtr(int vertex) { return &rverts_[size_t(vertex)]; }
    // The normalised cross product of the face's first two edges.
    Point3& getFaceNormal(int face) { return faceNormals_[size_t(face)]; }

private:
    std::map<int, Point3> specified_;
    std::vector<RVertex> rverts_;
    std::vector<Point3> faceNormals_;
};
