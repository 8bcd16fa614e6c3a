// Every kind of line the geometry (OBJ) and material (MTL) files hold, one
// function each, over one block buffer: the whole of both formats is read
// here, and every number goes through the one formatter (numbers.h).
#pragma once

#include "geometry/line_sink.h"
#include "geometry/numbers.h"
#include "host/point3.h"
#include "host/strclass.h"
#include "host/textfile.h"

#include <string>
#include <string_view>

class LineWriter {
public:
    // Numbers follow the export's precision, axes and scale.
    LineWriter(const NumberStyle& style, MaxSDK::Util::TextFile::Writer& out) : e_(style), sink_(out) {}
    // The same lines appended to a text in memory, once flushed.
    LineWriter(const NumberStyle& style, std::string& out) : e_(style), sink_(out) {}

    // OBJ
    void mtllib(const WStr& materialFile);  // mtllib <file>
    void vertex(const Point3& position);    // v x y z, scaled to metres
    void normal(const Point3& direction);   // vn x y z
    void textureVertex(const Point3& uvw);  // vt u v, v flipped
    void usemtl(int group);                 // usemtl <n>
    // f v/t/n ... from 1-based indices; texture and normal may be null.
    void face(const long long* vertex, const long long* texture, const long long* normal);

    // MTL
    void newmtl(int index);  // newmtl <n>
    void ambient(const Color& c) { color("Ka ", c); }
    void diffuse(const Color& c) { color("Kd ", c); }
    void specular(const Color& c) { color("Ks ", c); }
    void emissive(const Color& c) { color("Ke ", c); }
    void specularExponent(float ns) { number("Ns ", ns); }
    void illum(int model);  // illum <n>
    void dissolve(float d) { number("d ", d); }
    void reflectionMap(const WStr& file) { text("refl -type sphere ", file); }
    void diffuseMap(const WStr& file) { text("map_Kd ", file); }

    // Lines another LineWriter formatted (into a text), as they are.
    void lines(std::string_view text) { sink_.append(text); }
    const NumberStyle& style() const { return e_; }

    // Everything so far goes to the file's writer (also on destruction).
    void flush() { sink_.flush(); }

private:
    void color(std::string_view keyword, const Color& c);
    void number(std::string_view keyword, float value);
    void text(std::string_view keyword, const WStr& value);
    void keywordInt(std::string_view keyword, long long value);

    const NumberStyle& e_;
    LineSink sink_;
};
