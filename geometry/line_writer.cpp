/*
 * Builds the lines that the header does not define inline. Short lines are written straight into
 * the sink's buffer: room reserves an upper bound, and commit then keeps only what was written.
 * Names of unknown length go through append, which also takes text larger than the buffer.
 */
#include "geometry/line_writer.h"

#include "geometry/numbers.h"
#include "platform/unicode.h"

#include <cstring>

namespace {

// A keyword, numbers and the line end, written in place.
template <class Format>
void numberLine(LineSink& sink, std::string_view keyword, Format&& format) {
    char* line = sink.room(keyword.size() + kNumberTextSize + 1);
    std::memcpy(line, keyword.data(), keyword.size());
    line += keyword.size();
    // format returns the number of characters it wrote, not an end pointer as putInt does.
    line += format(line);
    *line++ = '\n';
    sink.commit(line);
}

}  // namespace

char* faceLineText(char* out, const long long* vertex, const long long* texture, const long long* normal) {
    char* p = out;
    *p++ = 'f';
    for (int c = 0; c < 3; ++c) {
        *p++ = ' ';
        p = LineSink::putInt(p, vertex[c]);
        // With vertex 1, texture 2 and normal 3 a corner reads 1, 1/2, 1//3 or 1/2/3, depending on
        // which arrays are given.
        if (texture || normal) *p++ = '/';
        if (texture) p = LineSink::putInt(p, texture[c]);
        if (normal) {
            *p++ = '/';
            p = LineSink::putInt(p, normal[c]);
        }
    }
    *p++ = '\n';
    return p;
}

void LineWriter::mtllib(const WStr& materialFile) { text("mtllib ", materialFile); }

void LineWriter::usemtl(int group) { keywordInt("usemtl ", group); }

void LineWriter::newmtl(int index) { keywordInt("newmtl ", index); }

void LineWriter::illum(int model) { keywordInt("illum ", model); }

void LineWriter::color(std::string_view keyword, const Color& c) {
    const float v[3] = {c.r, c.g, c.b};
    numberLine(sink_, keyword, [&](char* out) { return numberText(v, 3, e_.precision, out); });
}

void LineWriter::number(std::string_view keyword, float value) {
    numberLine(sink_, keyword, [&](char* out) { return numberText(&value, 1, e_.precision, out); });
}

void LineWriter::text(std::string_view keyword, const WStr& value) {
    sink_.append(keyword);
    sink_.append(platform::toUtf8(value.str()));
    sink_.append("\n");
}

void LineWriter::keywordInt(std::string_view keyword, long long value) {
    // 32 covers the 24 characters putInt may use and the line end.
    char* line = sink_.room(keyword.size() + 32);
    std::memcpy(line, keyword.data(), keyword.size());
    line = LineSink::putInt(line + keyword.size(), value);
    *line++ = '\n';
    sink_.commit(line);
}
