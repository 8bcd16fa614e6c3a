// The distinct vertex normals of one mesh, numbered in the order written.
#pragma once

#include "host/point3.h"
#include "host/textfile.h"

#include <cstddef>
#include <memory>
#include <vector>

struct NumberStyle;
class LineWriter;
class Mesh;

struct NormalDesc {
    float x = 0.0f, y = 0.0f, z = 0.0f;  // components times 10000, truncated
    int index = -1;                      // number in the written "vn" list, counted from 0
};

class NormalTable {
public:
    NormalTable();
    ~NormalTable();
    NormalTable(const NormalTable&) = delete;
    NormalTable& operator=(const NormalTable&) = delete;

    struct Impl;
    std::unique_ptr<Impl> impl;
};

int findNormal(const NormalTable& table, const Point3& normal);
int cornerNormalIndex(Mesh& mesh, const NormalTable& table, int face, int corner);
// Builds the render normals, fills the table and numbers its records in the
// written order (chains 0..1000, each from its head).
std::unique_ptr<NormalTable> buildNormalTable(Mesh& mesh);
// The same from the render normals the mesh holds now (buildNormalTable
// after Mesh::buildRenderNormals).
std::unique_ptr<NormalTable> collectNormalTable(Mesh& mesh);
// One "vn" line per record, in their numbered order.
void writeNormals(LineWriter& lines, const NormalTable& table);
// Those of the records numbered [begin, end).
void writeNormals(LineWriter& lines, const NormalTable& table, size_t begin, size_t end);
// Building (or collecting) and then writing, into a file of their own.
std::unique_ptr<NormalTable> buildNormalTable(const NumberStyle& style, MaxSDK::Util::TextFile::Writer& out,
                                              Mesh& mesh);
std::unique_ptr<NormalTable> collectNormalTable(const NumberStyle& style, MaxSDK::Util::TextFile::Writer& out,
                                                Mesh& mesh);
// cornerNormalIndex for every corner of a mesh, answering each vertex with a
// single normal and each face normal from one look-up: the writer asks for
// millions of corners. The threads that write one file's faces share one:
// a vertex's answer is the same whichever thread asks first, so one list of
// answers serves them all (a list per thread cost a big mesh's vertex count
// in words on every thread).
class CornerNormalIndices {
public:
    CornerNormalIndices(Mesh& mesh, const NormalTable& table);
    // The numbers of a face's three corners. Several threads may ask at once.
    void corners(int face, int (&numbers)[3]) const;

private:
    int corner(int face, int corner, int& faceNumber) const;

    Mesh& mesh_;
    const NormalTable& table_;
    mutable std::vector<int> byVertex_;  // -2 until asked; read and set as atomics
};

// Number of distinct normals held.
int normalCount(const NormalTable& table);
