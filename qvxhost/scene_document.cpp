// The scene file's document and its two parsers (see scene_document.h).
#include "qvxhost/scene_document.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <system_error>
#include <unordered_set>

namespace scenedoc {

// ---------------------------------------------------------------- the arena

void Arena::BlockFree::operator()(char* block) const { std::free(block); }

// Hands out bytes from the last block by moving used_ forward. Nothing is given back singly:
// earlier blocks stay in blocks_ until clear(), so pointers already handed out hold while the
// arena grows. The alignment must be a power of two for the mask below to work.
void* Arena::take(size_t bytes, size_t alignment) {
    // Rounds used_ up to the next multiple of alignment: with used_ 13 and alignment 8, 20 & ~7
    // gives 16.
    size_t start = (used_ + alignment - 1) & ~(alignment - 1);
    if (blocks_.empty() || start + bytes > blockSize_) {
        // Each block twice the last, up to a limit; a request larger than
        // that (a long list) gets a block of its own.
        if (bytes > size_t(-1) / 4) throw std::bad_alloc();
        const size_t next = blocks_.empty() ? kFirstBlockBytes : std::min(kLargestBlockBytes, 2 * blockSize_);
        const size_t wanted = std::max(next, bytes + alignment);
        std::unique_ptr<char[], BlockFree> block(static_cast<char*>(std::malloc(wanted)));
        if (!block) throw std::bad_alloc();
        blocks_.push_back(std::move(block));
        blockSize_ = wanted;
        start = 0;
    }
    used_ = start + bytes;
    return blocks_.back().get() + start;
}

void Arena::clear() {
    blocks_.clear();
    blockSize_ = used_ = 0;
}

// ---------------------------------------------------------------- values

namespace {

// Keys are short: compared in place, without a call per pair.
bool sameKey(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i]) return false;
    return true;
}

// The order of std::string's comparison: bytes as unsigned, a prefix first.
bool keyBefore(std::string_view a, std::string_view b) {
    // The casts matter where char is signed: a byte such as 0xC3 would otherwise count as negative
    // and sort before ASCII. The sort in close() and the search in find() both use this order and
    // must go on agreeing.
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i)
        if (a[i] != b[i]) return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[i]);
    return a.size() < b.size();
}

}  // namespace

namespace {

bool isIdentifier(std::string_view key) {
    if (key.empty() || std::isdigit(static_cast<unsigned char>(key[0]))) return false;
    for (char c : key)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
    return true;
}

}  // namespace

// Extends place by one step into an object: after mesh, the key name gives mesh.name and the key a
// b gives mesh["a b"]. An identifier that comes first gets no dot. dump() supplies the quotes and
// escapes, and throws on a key that is not valid UTF-8.
void appendMemberPlace(std::string& place, std::string_view key) {
    if (!isIdentifier(key)) {
        place += '[';
        place += nlohmann::json(std::string(key)).dump();
        place += ']';
        return;
    }
    if (!place.empty()) place += '.';
    place += key;
}

void appendItemPlace(std::string& place, size_t index) {
    place += '[';
    place += std::to_string(index);
    place += ']';
}

// Compares with a zero-terminated text without measuring it first. The loop stops at b's
// terminator even where a holds a zero byte, so nothing past b is read; the last test refuses an a
// that is only the start of b, as na against name.
bool sameKey(std::string_view a, const char* b) {
    size_t i = 0;
    for (; i < a.size(); ++i)
        if (a[i] != b[i] || b[i] == 0) return false;
    return b[i] == 0;
}

Value Value::boolean(bool b) {
    Value v;
    v.kind_ = Kind::Boolean;
    v.b_ = b;
    return v;
}
Value Value::integer(std::int64_t i) {
    Value v;
    v.kind_ = Kind::Integer;
    v.i_ = i;
    return v;
}
Value Value::unsignedInteger(std::uint64_t u) {
    Value v;
    v.kind_ = Kind::Unsigned;
    v.u_ = u;
    return v;
}
Value Value::floating(double d) {
    Value v;
    v.kind_ = Kind::Float;
    v.d_ = d;
    return v;
}
// Keeps a pointer to the characters and copies nothing, so they must outlive the value. The length
// is in count_, as the text need not end in a zero byte.
Value Value::string(std::string_view s) {
    Value v;
    v.kind_ = Kind::String;
    v.s_ = s.data();
    v.count_ = std::uint32_t(s.size());
    return v;
}
Value Value::list(const Value* items, size_t count) {
    Value v;
    v.kind_ = Kind::List;
    v.items_ = items;
    v.count_ = std::uint32_t(count);
    return v;
}
// The members must already be sorted by keyBefore() with no key twice, since find() searches long
// objects by halving.
Value Value::object(const Member* members, size_t count) {
    Value v;
    v.kind_ = Kind::Object;
    v.members_ = members;
    v.count_ = std::uint32_t(count);
    return v;
}

double Value::asDouble() const {
    switch (kind_) {
    case Kind::Integer: return double(i_);
    case Kind::Unsigned: return double(u_);
    case Kind::Float: return d_;
    default: return 0;
    }
}

std::string Value::numberText() const {
    switch (kind_) {
    case Kind::Integer: return nlohmann::json(i_).dump();
    case Kind::Unsigned: return nlohmann::json(u_).dump();
    case Kind::Float: return nlohmann::json(d_).dump();
    default: return {};
    }
}

Value::Members Value::members() const {
    if (kind_ != Kind::Object) return {nullptr, nullptr};
    return {members_, members_ + count_};
}

// Null means that this is no object or has no such key, while a member whose value is JSON null
// gives a pointer to that value. The pointer leads into the object's own array and lasts as long
// as that does.
const Value* Value::find(std::string_view key) const {
    if (kind_ != Kind::Object) return nullptr;
    const Member* first = members_;
    const Member* last = members_ + count_;
    // A few members are compared one after another; from nine on the sorted order is used.
    // lower_bound gives the first key not before the wanted one, which may be a different key or
    // the end, hence both tests.
    if (count_ > 8) {
        first = std::lower_bound(first, last, key,
                                 [](const Member& m, std::string_view k) { return keyBefore(m.key, k); });
        return first != last && sameKey(first->key, key) ? &first->value : nullptr;
    }
    for (; first != last; ++first)
        if (sameKey(first->key, key)) return &first->value;
    return nullptr;
}

namespace {

// ---------------------------------------------------------------- building

// Builds the document from the parser's events in document order, refusing
// a key given twice in one object when its second comes (the reference
// parser alone would keep only the last). The items of the lists and the
// members of the objects being read wait on two stacks shared by all levels
// and are copied into the arena, each list and object in one piece, when it
// ends; an object's members are then sorted by key.
class Builder {
public:
    explicit Builder(Arena& arena) : arena_(arena) {}

    Value root;

    bool inObject() const { return levels_.back().object; }
    bool atTop() const { return levels_.empty(); }

    // Puts a finished value where the innermost open level wants it: the document's root, the
    // member whose key came last, or the end of the list's items. In an object key() must have
    // come first, as it made the member that is filled here.
    void value(Value v) {
        if (levels_.empty()) root = v;
        else if (levels_.back().object) members_.back().value = v;
        else items_.push_back(v);
    }
    void openObject() { open(true, members_.size()); }
    void openList() { open(false, items_.size()); }
    // The key must stay where it is while the document lives.
    void key(std::string_view k) {
        Level& level = levels_.back();
        const size_t count = members_.size() - level.start;
        if (level.keys) {
            if (!level.keys->insert(k).second) duplicate(k);
        } else {
            for (size_t i = level.start; i < members_.size(); ++i)
                if (sameKey(members_[i].key, k)) duplicate(k);
            // A long object is checked through a set of its keys.
            if (count + 1 >= kLinearKeys) {
                // Reached at the 16th key, with 15 on the stack: those go in together with the new
                // one, and later keys are checked through the set alone, which spares a huge
                // object the comparison pair by pair. The set holds views, so it relies on the key
                // texts staying in place.
                level.keys = std::make_unique<std::unordered_set<std::string_view>>();
                level.keys->reserve(64);
                for (size_t i = level.start; i < members_.size(); ++i) level.keys->insert(members_[i].key);
                level.keys->insert(k);
            }
        }
        level.key = k;
        members_.push_back({k, Value()});
    }
    // Ends the innermost list or object: copies its part of the shared stack into the arena, cuts
    // the stack back to where that part began and hands the result to the level around it. For
    // [1,[2,3]] the stack holds 1, 2, 3; the inner close takes 2 and 3 off and pushes their list,
    // leaving 1 and that list.
    void close() {
        Level& level = levels_.back();
        Value made;
        if (level.object) {
            const size_t count = members_.size() - level.start;
            Member* out = arena_.make<Member>(count);
            std::copy(members_.begin() + std::ptrdiff_t(level.start), members_.end(), out);
            std::sort(out, out + count,
                      [](const Member& a, const Member& b) { return keyBefore(a.key, b.key); });
            members_.resize(level.start);
            made = Value::object(out, count);
        } else {
            const size_t count = items_.size() - level.start;
            Value* out = arena_.make<Value>(count);
            std::copy(items_.begin() + std::ptrdiff_t(level.start), items_.end(), out);
            items_.resize(level.start);
            made = Value::list(out, count);
        }
        // The level must go before value() is called, or the result would be put into its own
        // level.
        levels_.pop_back();
        value(made);
    }
    // A copy in the arena of a text that will not stay.
    std::string_view keep(std::string_view text) {
        char* copy = arena_.make<char>(text.size());
        if (!text.empty()) std::memcpy(copy, text.data(), text.size());
        return {copy, text.size()};
    }

private:
    static constexpr size_t kLinearKeys = 16;
    struct Level {
        bool object = false;
        size_t start = 0;      // its first item or member on the stacks
        size_t child = 0;      // a list: the index of the list or object being read in it
        std::string_view key;  // an object: the key of the value being read
        std::unique_ptr<std::unordered_set<std::string_view>> keys;  // a long object's keys
    };

    void open(bool object, size_t start) {
        // The count of items already finished is the index of the one about to be opened: in
        // [7,8,{ the object gets child 2. It must be noted before the new level is added, as
        // levels_.back() changes then.
        if (!levels_.empty() && !levels_.back().object)
            levels_.back().child = items_.size() - levels_.back().start;
        Level& level = levels_.emplace_back();
        level.object = object;
        level.start = start;
    }

    [[noreturn]] void duplicate(std::string_view k) const {
        throw DuplicateKey{place(), "the key " + nlohmann::json(std::string(k)).dump() + " is given twice"};
    }

    // The place of the object being read.
    std::string place() const {
        // The innermost level is left out, as the key being read in it is not part of the way to
        // it. For {"a":[0,{"b":1,"b":2}]} the outer object gives a and the list gives [1], so the
        // place is a[1]; for the outermost object it is empty.
        std::string text;
        for (size_t i = 0; i + 1 < levels_.size(); ++i) {
            const Level& level = levels_[i];
            if (level.object) appendMemberPlace(text, level.key);
            else appendItemPlace(text, level.child);
        }
        return text;
    }

    Arena& arena_;
    std::vector<Level> levels_;
    std::vector<Value> items_;
    std::vector<Member> members_;
};

// ---------------------------------------------------------------- the reference parser

// nlohmann's SAX events into the builder.
class ReferenceEvents {
public:
    explicit ReferenceEvents(Builder& builder) : b_(builder) {}

    bool null() { return add(Value()); }
    bool boolean(bool v) { return add(Value::boolean(v)); }
    bool number_integer(nlohmann::json::number_integer_t v) { return add(Value::integer(v)); }
    bool number_unsigned(nlohmann::json::number_unsigned_t v) { return add(Value::unsignedInteger(v)); }
    bool number_float(nlohmann::json::number_float_t v, const std::string&) {
        return add(Value::floating(v));
    }
    // The text is in the parser's own buffer, which is used again for later tokens, so it is
    // copied into the arena.
    bool string(std::string& v) { return add(Value::string(b_.keep(v))); }
    bool binary(nlohmann::json::binary_t&) { return false; }  // JSON text has none
    bool start_object(std::size_t) {
        b_.openObject();
        return true;
    }
    bool start_array(std::size_t) {
        b_.openList();
        return true;
    }
    bool end_object() {
        b_.close();
        return true;
    }
    bool end_array() {
        b_.close();
        return true;
    }
    bool key(std::string& k) {
        b_.key(b_.keep(k));
        return true;
    }
    bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& e) {
        errorPosition = position;
        errorText = e.what();
        return false;
    }

    std::size_t errorPosition = 0;
    std::string errorText;

private:
    bool add(Value v) {
        b_.value(v);
        return true;
    }
    Builder& b_;
};

// "syntax error ..." at "LINE:COLUMN", from the parser's own message.
std::string syntaxError(const std::string& what, std::size_t position, std::string& where) {
    unsigned line = 0, column = 0;
    auto at = what.find(" at line ");
    if (at != std::string::npos &&
        std::sscanf(what.c_str() + at, " at line %u, column %u", &line, &column) == 2) {
        where = std::to_string(line) + ":" + std::to_string(column);
        auto colon = what.find(": ", at);
        if (colon != std::string::npos) return what.substr(colon + 2);
    }
    where = "1:" + std::to_string(position);
    auto colon = what.find(": ");
    return colon == std::string::npos ? what : what.substr(colon + 2);
}

// ---------------------------------------------------------------- the fast parser

// JSON as the reference parser reads it (RFC 8259; a UTF-8 byte order mark
// skipped at the start; texts of valid UTF-8 without control characters;
// a number the reference would find too large is given up on), without
// recursion: a list nested a million deep is a loop, as it is for the
// reference. Returns false wherever it gives up.
class FastParser {
public:
    FastParser(std::string_view bytes, Builder& builder)
        : p_(bytes.data()), end_(bytes.data() + bytes.size()), b_(builder) {}

    // Two loops stand in for recursion. The outer one expects a value: a continue after an opening
    // bracket or a first key asks for the next value, a break from the switch means that one is
    // complete. The inner loop then closes levels until a comma calls for another value or the top
    // is reached. For {"a":[1,2]} the ] closes the list, and the same inner loop goes on to take
    // the } and find the end.
    bool parse() {
        if (end_ - p_ >= 3 && std::memcmp(p_, "\xEF\xBB\xBF", 3) == 0) p_ += 3;
        for (;;) {
            // A value.
            skipSpace();
            if (p_ == end_) return false;
            switch (*p_) {
            case '{':
                ++p_;
                b_.openObject();
                skipSpace();
                if (p_ != end_ && *p_ == '}') {
                    ++p_;
                    b_.close();
                    break;
                }
                if (!key()) return false;
                continue;
            case '[':
                ++p_;
                b_.openList();
                skipSpace();
                // An empty list is settled here, because a ] where a value is expected is refused;
                // that is also what turns down [1,].
                if (p_ != end_ && *p_ == ']') {
                    ++p_;
                    b_.close();
                    break;
                }
                continue;
            case '"': {
                std::string_view s;
                if (!text(s)) return false;
                b_.value(Value::string(s));
                break;
            }
            case 't':
                if (!literal("true")) return false;
                b_.value(Value::boolean(true));
                break;
            case 'f':
                if (!literal("false")) return false;
                b_.value(Value::boolean(false));
                break;
            case 'n':
                if (!literal("null")) return false;
                b_.value(Value());
                break;
            default:
                if (!number()) return false;
            }
            // After a value: the next one, or the ends of lists and objects.
            for (;;) {
                skipSpace();
                if (b_.atTop()) return p_ == end_;
                if (p_ == end_) return false;
                const char c = *p_++;
                if (c == ',') {
                    if (b_.inObject() && !key()) return false;
                    break;
                }
                if (c != (b_.inObject() ? '}' : ']')) return false;
                b_.close();
            }
        }
    }

private:
    void skipSpace() {
        while (p_ != end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
    }

    bool literal(std::string_view word) {
        if (size_t(end_ - p_) < word.size() || std::memcmp(p_, word.data(), word.size()) != 0) return false;
        p_ += word.size();
        return true;
    }

    // A member's key and its colon.
    bool key() {
        skipSpace();
        std::string_view k;
        if (p_ == end_ || *p_ != '"' || !text(k)) return false;
        skipSpace();
        if (p_ == end_ || *p_ != ':') return false;
        ++p_;
        b_.key(k);
        return true;
    }

    static bool digit(char c) { return c >= '0' && c <= '9'; }

    // Walks over the number by JSON's grammar first and converts afterwards, as from_chars alone
    // would take forms that JSON does not have, such as "1." or "inf".
    bool number() {
        const char* start = p_;
        bool whole = true;
        if (p_ != end_ && *p_ == '-') ++p_;
        if (p_ == end_ || !digit(*p_)) return false;
        // After a leading 0 no further digit is taken: for 012 the value 0 is stored, and parse()
        // then stops at the 1.
        if (*p_ == '0') ++p_;
        else
            while (p_ != end_ && digit(*p_)) ++p_;
        if (p_ != end_ && *p_ == '.') {
            whole = false;
            ++p_;
            if (p_ == end_ || !digit(*p_)) return false;
            while (p_ != end_ && digit(*p_)) ++p_;
        }
        if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
            whole = false;
            ++p_;
            if (p_ != end_ && (*p_ == '+' || *p_ == '-')) ++p_;
            if (p_ == end_ || !digit(*p_)) return false;
            while (p_ != end_ && digit(*p_)) ++p_;
        }
        if (whole) {
            // As the reference: a whole number that fits neither 64-bit type is a double.
            if (*start == '-') {
                std::int64_t i = 0;
                const auto [at, ec] = std::from_chars(start, p_, i);
                if (ec == std::errc() && at == p_) {
                    b_.value(Value::integer(i));
                    return true;
                }
            } else {
                // Up to 18446744073709551615 a number stays exact; 18446744073709551616 is out of
                // range, falls through and becomes a double.
                std::uint64_t u = 0;
                const auto [at, ec] = std::from_chars(start, p_, u);
                if (ec == std::errc() && at == p_) {
                    b_.value(Value::unsignedInteger(u));
                    return true;
                }
            }
        }
        double d = 0;
        const auto [at, ec] = std::from_chars(start, p_, d);
        // Out of range either way: the reference refuses too large a number
        // and keeps one too small as what its library makes of it.
        if (ec != std::errc() || at != p_) return false;
        b_.value(Value::floating(d));
        return true;
    }

    // The text of a string at p_ (its opening quote): in the file's bytes
    // where it has no escapes, else decoded into the arena.
    bool text(std::string_view& out) {
        // The quick way: as long as no backslash appears, out is a view of the file's own bytes.
        // They must therefore stay in place as long as the document is used.
        const char* start = ++p_;
        for (;;) {
            if (p_ == end_) return false;
            const unsigned char c = static_cast<unsigned char>(*p_);
            if (c == '"') {
                out = std::string_view(start, size_t(p_ - start));
                ++p_;
                return true;
            }
            if (c == '\\') break;
            if (c < 0x20) return false;
            if (c < 0x80) ++p_;
            else if (!utf8()) return false;
        }
        // A backslash was met: what has been read so far moves to scratch_ and decoding goes on
        // there. The buffer is used again for the next such text, so keep() has to copy it out at
        // the end.
        scratch_.assign(start, p_);
        for (;;) {
            if (p_ == end_) return false;
            const unsigned char c = static_cast<unsigned char>(*p_);
            if (c == '"') {
                ++p_;
                out = b_.keep(scratch_);
                return true;
            }
            if (c == '\\') {
                if (!escape()) return false;
                continue;
            }
            if (c < 0x20) return false;
            const char* from = p_;
            if (c < 0x80) ++p_;
            else if (!utf8()) return false;
            scratch_.append(from, p_);
        }
    }

    // One character of two to four bytes, as RFC 3629 allows them.
    bool utf8() {
        // tail() tests for the end before it reads, and the && chains stop at the first byte that
        // fails, so a character cut off by the end of the input is refused without reading past
        // it. The caller makes sure that there is a first byte.
        const auto byte = [&](ptrdiff_t i) { return static_cast<unsigned char>(p_[i]); };
        const auto tail = [&](ptrdiff_t i, unsigned low = 0x80, unsigned high = 0xBF) {
            return p_ + i < end_ && byte(i) >= low && byte(i) <= high;
        };
        const unsigned c = byte(0);
        size_t n = 0;
        // The narrowed second bytes shut out what the plain pattern would allow: E0 and F0 must
        // not spell a character that fits in fewer bytes, ED must not give a surrogate, and F4
        // must not go beyond U+10FFFF. C0, C1 and F5 upwards match no case, so n stays 0. The
        // bytes E2 82 AC give 3.
        if (c >= 0xC2 && c <= 0xDF) n = tail(1) ? 2 : 0;
        else if (c == 0xE0) n = tail(1, 0xA0) && tail(2) ? 3 : 0;
        else if ((c >= 0xE1 && c <= 0xEC) || c == 0xEE || c == 0xEF) n = tail(1) && tail(2) ? 3 : 0;
        else if (c == 0xED) n = tail(1, 0x80, 0x9F) && tail(2) ? 3 : 0;
        else if (c == 0xF0) n = tail(1, 0x90) && tail(2) && tail(3) ? 4 : 0;
        else if (c >= 0xF1 && c <= 0xF3) n = tail(1) && tail(2) && tail(3) ? 4 : 0;
        else if (c == 0xF4) n = tail(1, 0x80, 0x8F) && tail(2) && tail(3) ? 4 : 0;
        p_ += n;
        return n != 0;
    }

    bool hex4(unsigned& value) {
        if (end_ - p_ < 4) return false;
        value = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = *p_++;
            unsigned d;
            if (c >= '0' && c <= '9') d = unsigned(c - '0');
            else if (c >= 'a' && c <= 'f') d = unsigned(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F') d = unsigned(c - 'A' + 10);
            else return false;
            value = value * 16 + d;
        }
        return true;
    }

    bool escape() {
        ++p_;  // the backslash
        if (p_ == end_) return false;
        const char c = *p_++;
        switch (c) {
        case '"': scratch_ += '"'; return true;
        case '\\': scratch_ += '\\'; return true;
        case '/': scratch_ += '/'; return true;
        case 'b': scratch_ += '\b'; return true;
        case 'f': scratch_ += '\f'; return true;
        case 'n': scratch_ += '\n'; return true;
        case 'r': scratch_ += '\r'; return true;
        case 't': scratch_ += '\t'; return true;
        case 'u': break;
        default: return false;
        }
        unsigned code = 0;
        if (!hex4(code)) return false;
        if (code >= 0xDC00 && code <= 0xDFFF) return false;  // a low surrogate alone
        if (code >= 0xD800 && code <= 0xDBFF) {
            unsigned low = 0;
            if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') return false;
            p_ += 2;
            if (!hex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
        }
        // Writes the code point as UTF-8, six bits to a following byte: U+00E9 becomes C3 A9,
        // U+20AC becomes E2 82 AC and U+1F600 becomes F0 9F 98 80. No surrogate gets this far, so
        // the text stays valid UTF-8.
        if (code < 0x80) {
            scratch_ += char(code);
        } else if (code < 0x800) {
            scratch_ += char(0xC0 | (code >> 6));
            scratch_ += char(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            scratch_ += char(0xE0 | (code >> 12));
            scratch_ += char(0x80 | ((code >> 6) & 0x3F));
            scratch_ += char(0x80 | (code & 0x3F));
        } else {
            scratch_ += char(0xF0 | (code >> 18));
            scratch_ += char(0x80 | ((code >> 12) & 0x3F));
            scratch_ += char(0x80 | ((code >> 6) & 0x3F));
            scratch_ += char(0x80 | (code & 0x3F));
        }
        return true;
    }

    const char* p_;
    const char* end_;
    Builder& b_;
    std::string scratch_;
};

// One value that holds no others.
void appendScalar(const Value& v, std::string& out) {
    // Numbers carry a letter for their kind, so -1 gives i-1, 1 gives u1 and 1.0 gives
    // f3ff0000000000000: equal numbers of different kinds stay apart. A double is written by its
    // bits, which also tells 0.0 from -0.0.
    switch (v.kind()) {
    case Value::Kind::Null: out += "null"; return;
    case Value::Kind::Boolean: out += v.asBoolean() ? "true" : "false"; return;
    case Value::Kind::Integer: out += "i" + v.numberText(); return;
    case Value::Kind::Unsigned: out += "u" + v.numberText(); return;
    case Value::Kind::Float: {
        char bits[32];
        double d = v.asDouble();
        std::uint64_t raw;
        std::memcpy(&raw, &d, sizeof raw);
        std::snprintf(bits, sizeof bits, "f%016llx", static_cast<unsigned long long>(raw));
        out += bits;
        return;
    }
    case Value::Kind::String:
        // In hex, ab becomes "6162", so no character of a text can be taken for a quote, comma or
        // bracket of the format around it.
        out += '"';
        for (char c : v.asString()) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned char>(c));
            out += hex;
        }
        out += '"';
        return;
    default: return;
    }
}

}  // namespace

// Takes only success from the fast parser; wherever that gives up, the reference parser reads the
// bytes anew and words the error. On success where, place and message stay untouched; on failure
// they are written without a test for null. A syntax error fills where, as in 3:7, and empties
// place; a key given twice empties where and sets place. After a fast parse, texts without escapes
// point into bytes, which must outlive the document.
bool Document::parse(std::string_view bytes, Parser parser, std::string* where, std::string* place,
                     std::string* message) {
    if (parser == Parser::Fast) {
        try {
            Builder builder(arena_);
            if (FastParser(bytes, builder).parse()) {
                root_ = builder.root;
                return true;
            }
        } catch (const DuplicateKey&) {
            // worded below, in the reference parser's order of what it meets first
        }
        // Throws away what the failed attempt built before the second builder fills the arena
        // again. The first builder is already gone, as its scope ended with the try block.
        arena_.clear();
    }
    Builder builder(arena_);
    ReferenceEvents events(builder);
    try {
        if (nlohmann::json::sax_parse(bytes, &events)) {
            root_ = builder.root;
            return true;
        }
    } catch (const DuplicateKey& duplicate) {
        where->clear();
        *place = duplicate.place;
        *message = duplicate.message;
        return false;
    }
    *message = syntaxError(events.errorText, events.errorPosition, *where);
    place->clear();
    return false;
}

// Members come out in their sorted order, so their order in the file does not show. A comma
// follows each value, the last one too: {"a":[true]} gives {"61":[true,],}, with the key in hex.
std::string canonicalText(const Value& value) {
    // Without recursion, as the document was made: it may be nested a
    // million deep.
    struct Open {
        const Value* container;
        size_t next;
    };
    std::string out;
    std::vector<Open> open;
    const Value* v = &value;
    for (;;) {
        if (v) {
            if (v->isList() || v->isObject()) {
                out += v->isList() ? '[' : '{';
                open.push_back({v, 0});
            } else {
                appendScalar(*v, out);
                out += ',';
            }
            v = nullptr;
        }
        if (open.empty()) break;
        Open& top = open.back();
        // next is moved on before the child is visited, so that coming back to this container goes
        // on after it. top has to be fetched anew in each turn, as push_back may move the entries.
        if (top.next == top.container->size()) {
            out += top.container->isList() ? "]," : "},";
            open.pop_back();
            continue;
        }
        if (top.container->isList()) {
            v = &(*top.container)[top.next++];
        } else {
            const Member& m = top.container->members().first[top.next++];
            appendScalar(Value::string(m.key), out);
            out += ':';
            v = &m.value;
        }
    }
    return out;
}

}  // namespace scenedoc
