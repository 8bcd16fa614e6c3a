// Unique, short enough file stems. Names are compared upper-cased, as the
// file systems of the host's machines compare them.
#include "base/file_names.h"

#include "platform/winuser.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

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

// A set of hashes: open addressing in a power-of-two table at most half
// full, 0 marking a free slot (a hash of 0 is kept as 1).
class HashSet {
public:
    void insert(std::uint64_t h) {
        if ((count_ + 1) * 2 > slots_.size()) grow();
        if (place(h)) ++count_;
    }
    bool contains(std::uint64_t h) const {
        if (slots_.empty()) return false;
        h = h ? h : 1;
        const size_t mask = slots_.size() - 1;
        for (size_t i = mix(h) & mask;; i = (i + 1) & mask) {
            if (slots_[i] == h) return true;
            if (slots_[i] == 0) return false;
        }
    }

private:
    static size_t mix(std::uint64_t h) { return size_t((h ^ (h >> 31)) * 0x9E3779B97F4A7C15ull >> 16); }
    bool place(std::uint64_t h) {
        h = h ? h : 1;
        const size_t mask = slots_.size() - 1;
        for (size_t i = mix(h) & mask;; i = (i + 1) & mask) {
            if (slots_[i] == h) return false;
            if (slots_[i] == 0) {
                slots_[i] = h;
                return true;
            }
        }
    }
    void grow() {
        std::vector<std::uint64_t> old(slots_.empty() ? 64 : slots_.size() * 2, 0);
        old.swap(slots_);
        for (std::uint64_t h : old)
            if (h) place(h);
    }
    std::vector<std::uint64_t> slots_;
    size_t count_ = 0;
};

std::uint64_t hashOf(std::u16string_view text) { return std::hash<std::u16string_view>()(text); }

}  // namespace

struct FileNameTable::Impl {
    std::unordered_set<std::u16string> taken;  // folded stems given to nodes
    // Hashes of the folded plain stems of every node. The naming pass claims
    // one for each node of the scene, so it keeps no text; two stems of one
    // hash only make a numbered stem skip a number.
    HashSet claimed;
    std::u16string scratch;  // reused by every claim
    std::unordered_map<INode*, std::u16string> byNode;
    // Per folded plain stem, the number to try next: a run of colliding
    // names does not start over from _2 each time.
    std::unordered_map<std::u16string, long long> nextNumber;
};

FileNameTable::FileNameTable() : impl(std::make_unique<Impl>()) {}
FileNameTable::~FileNameTable() = default;

void claimFileStem(FileNameTable& table, const MCHAR* nodeName) {
    FileNameTable::Impl& t = *table.impl;
    std::u16string& stem = t.scratch;
    stem.assign(nodeName ? nodeName : u"");
    stem.resize(fitted(stem, size_t(kMaxFileNameBytes) - kExtensionBytes - kStemEnd.size()).size());
    replaceRefusedCharacters(stem);
    stem += kStemEnd;
    CharUpperBuffW(stem.data(), DWORD(stem.size()));
    t.claimed.insert(hashOf(stem));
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
            if (!t.taken.count(candidate) && !t.claimed.contains(hashOf(candidate))) {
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

namespace {
bool isBlank(char16_t c) {
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\v' || c == u'\f' || c == u'\r';
}
}  // namespace

void replaceRefusedCharacters(std::u16string& name) {
    for (char16_t& c : name) {
        switch (c) {
        case u'\\':
        case u'/':
        case u':':
        case u'?':
        case u'"':
        case u'<':
        case u'>':
        case u'|':
        case u'*': c = u'_'; break;
        default: break;
        }
    }
    // OBJ and MTL readers trim the names on their lines: white space at the
    // start would be lost between the file and the line that names it. (At
    // the end there is none: the stem's "_geom" follows.)
    for (char16_t& c : name) {
        if (!isBlank(c)) break;
        c = u'_';
    }
}

void replaceOuterBlanks(std::u16string& name) {
    for (char16_t& c : name) {
        if (!isBlank(c)) break;
        c = u'_';
    }
    for (auto c = name.rbegin(); c != name.rend() && isBlank(*c); ++c) *c = u'_';
}

WStr sanitizeFileName(const MCHAR* name) {
    std::u16string s = name ? name : u"";
    replaceRefusedCharacters(s);
    return WStr(std::move(s));
}
