// Every kind of line the geometry (OBJ) and material (MTL) files hold, one
// function each, over one block buffer: the whole of both formats is read
// here, and every number goes through the one formatter (numbers.h).
#pragma once

#include "geometry/line_sink.h"
#include "geometry/numbers.h"
#include "host/point3.h"
#include "host/strclass.h"
#include "host/textfile.h"

#include <cstring>
#include <string>
#include <string_view>

// One face line ("f ...\n") from 1-based indices: vertices always, texture
// vertices and normals when given (null when the file has none). out holds at
// least kFaceLineSize characters; returns the end of the line.
constexpr int kFaceLineSize = 3 * 3 * 11 + 16;
char* faceLineText(char* out, const long long* vertex, const long long* texture, const long long* normal);

class LineWriter {
public:
    // Numbers follow the export's precision, axes and scale.
    LineWriter(const NumberStyle& style, MaxSDK::Util::TextFile::Writer& out) : e_(style), sink_(out) {}
    // The same lines appended to a text in memory, once flushed.
    LineWriter(const NumberStyle& style, std::string& out) : e_(style), sink_(out) {}

    // OBJ. The lines of the per-vertex and per-face loops are defined here,
    // so that each folds into its loop instead of costing a call a line.
    void mtllib(const WStr& materialFile);  // mtllib <file>
    void vertex(const Point3& position) {   // v x y z, scaled to metres
        char* line = keyword(sink_.room(2 + kNumberTextSize + 1), "v ");
        line += pointText(e_, position, e_.scale, line);
        endLine(line);
    }
    void normal(const Point3& direction) {  // vn x y z
        char* line = keyword(sink_.room(3 + kNumberTextSize + 1), "vn ");
        line += normalText(e_, direction, line);
        endLine(line);
    }
    void textureVertex(const Point3& uvw) {  // vt u v, v flipped
        char* line = keyword(sink_.room(3 + kNumberTextSize + 1), "vt ");
        line += uvText(e_, uvw, line);
        endLine(line);
    }
    void usemtl(int group);  // usemtl <n>
    // f v/t/n ... from 1-based indices; texture and normal may be null.
    void face(const long long* vertex, const long long* texture, const long long* normal) {
        sink_.commit(faceLineText(sink_.room(kFaceLineSize), vertex, texture, normal));
    }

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
    template <size_t N>
    static char* keyword(char* line, const char (&word)[N]) {
        std::memcpy(line, word, N - 1);
        return line + N - 1;
    }
    void endLine(char* line) {
        *line++ = '\n';
        sink_.commit(line);
    }
    void color(std::string_view keyword, const Color& c);
    void number(std::string_view keyword, float value);
    void text(std::string_view keyword, const WStr& value);
    void keywordInt(std::string_view keyword, long long value);

    const NumberStyle& e_;
    LineSink sink_;
};
