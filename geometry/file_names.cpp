// Unique, short enough file stems. Names are compared upper-cased, as the
// file systems of the host's machines compare them.
#include "geometry/file_names.h"

#include "geometry/obj_writer.h"
#include "platform/winuser.h"

#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace {

constexpr std::u16string_view kStemEnd = u"_geom";
// The longest suffix after the stem: ".obj" and ".mtl" are both four.
constexpr size_t kExtensionBytes = 4;

std::u16string folded(std::u16string text) {
    CharUpperBuffW(text.data(), DWORD(text.size()));
    return text;
}

bool isHigh(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool isLow(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// The longest start of text that takes at most bytes bytes in UTF-8, never
// parting a surrogate pair.
std::u16string_view fitted(std::u16string_view text, size_t bytes) {
    size_t used = 0, i = 0;
    while (i < text.size()) {
        size_t units = 1, length;
        const char16_t c = text[i];
        if (c < 0x80) length = 1;
        else if (c < 0x800) length = 2;
        else if (isHigh(c) && i + 1 < text.size() && isLow(text[i + 1])) units = 2, length = 4;
        else length = 3;
        if (used + length > bytes) break;
        used += length;
        i += units;
    }
    return text.substr(0, i);
}

// The stem of name with an optional number, cut to fit the limit.
std::u16string stemOf(std::u16string_view name, long long number) {
    std::u16string tail;
    if (number > 0) {
        const std::string digits = std::to_string(number);
        tail = u"_";
        tail.append(digits.begin(), digits.end());
    }
    tail += kStemEnd;
    const size_t room = size_t(kMaxFileNameBytes) - kExtensionBytes - tail.size();
    return std::u16string(fitted(name, room)) + tail;
}

}  // namespace

size_t utf8Length(std::u16string_view text) {
    size_t bytes = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (c < 0x80) bytes += 1;
        else if (c < 0x800) bytes += 2;
        else if (isHigh(c) && i + 1 < text.size() && isLow(text[i + 1])) bytes += 4, ++i;
        else bytes += 3;
    }
    return bytes;
}

struct FileNameTable::Impl {
    std::unordered_set<std::u16string> taken;    // folded stems given to nodes
    std::unordered_set<std::u16string> claimed;  // folded plain stems of every node
    std::unordered_map<INode*, std::u16string> byNode;
    // Per folded plain stem, the number to try next: a run of colliding
    // names does not start over from _2 each time.
    std::unordered_map<std::u16string, long long> nextNumber;
};

FileNameTable::FileNameTable() : impl(std::make_unique<Impl>()) {}
FileNameTable::~FileNameTable() = default;

void claimFileStem(FileNameTable& table, const MCHAR* nodeName) {
    const WStr name = sanitizeFileName(nodeName);
    table.impl->claimed.insert(folded(stemOf(name.str(), 0)));
}

WStr fileStemFor(FileNameTable& table, INode* node, const MCHAR* nodeName) {
    FileNameTable::Impl& t = *table.impl;
    if (auto known = t.byNode.find(node); known != t.byNode.end()) return WStr(known->second);
    const WStr name = sanitizeFileName(nodeName);
    std::u16string stem = stemOf(name.str(), 0);
    std::u16string key = folded(stem);
    if (t.taken.count(key)) {
        long long& next = t.nextNumber.try_emplace(key, 2).first->second;
        for (;; ++next) {
            stem = stemOf(name.str(), next);
            std::u16string candidate = folded(stem);
            if (!t.taken.count(candidate) && !t.claimed.count(candidate)) {
                key = std::move(candidate);
                ++next;
                break;
            }
        }
    }
    t.taken.insert(key);
    t.byNode.emplace(node, stem);
    return WStr(std::move(stem));
}
