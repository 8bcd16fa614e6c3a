// The scene file as parsed: a document of JSON values, read by the scene
// reader. Every value, list and text lives in one arena of large blocks that
// the document lets go of in one piece: a scene of many objects is millions
// of small values, and making and freeing each of them on its own took most
// of the time of reading it.
//
// Two parsers fill it. The reference parser is nlohmann's, whose words every
// refusal uses (a syntax error's "LINE:COLUMN" and text). The fast one reads
// the same grammar from the bytes in place and accepts exactly what the
// reference accepts, with the same values; it gives up on anything else, and
// the reference parser then reads the file again and words the refusal, so
// that no message depends on which of them read it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace scenedoc {

// Large blocks handed out in order, freed together.
class Arena {
public:
    Arena() = default;
    Arena(const Arena&) = delete;
    Arena& operator=(const Arena&) = delete;

    void* take(size_t bytes, size_t alignment);
    template <class T>
    T* make(size_t n) {
        return static_cast<T*>(take(n * sizeof(T), alignof(T)));
    }
    void clear();

private:
    static constexpr size_t kFirstBlockBytes = size_t(1) << 20;
    static constexpr size_t kLargestBlockBytes = size_t(64) << 20;
    struct BlockFree {
        void operator()(char* block) const;
    };
    std::vector<std::unique_ptr<char[], BlockFree>> blocks_;
    size_t blockSize_ = 0, used_ = 0;
};

struct Member;

// One JSON value. Numbers keep the type the reference parser gives them: a
// whole number without a sign is Unsigned, with one Integer, and one that
// fits neither (or has a fraction or an exponent) Float. Values are plain
// data pointing into the document's arena (or into the file's bytes, which
// outlive the document while it is read): none needs destroying.
class Value {
public:
    enum class Kind : std::uint8_t { Null, Boolean, Integer, Unsigned, Float, String, List, Object };

    Value() : u_(0) {}
    static Value boolean(bool b);
    static Value integer(std::int64_t i);
    static Value unsignedInteger(std::uint64_t u);
    static Value floating(double d);
    static Value string(std::string_view s);
    static Value list(const Value* items, size_t count);
    static Value object(const Member* members, size_t count);

    Kind kind() const { return kind_; }
    bool isNull() const { return kind_ == Kind::Null; }
    bool isBoolean() const { return kind_ == Kind::Boolean; }
    bool isNumber() const {
        return kind_ == Kind::Integer || kind_ == Kind::Unsigned || kind_ == Kind::Float;
    }
    bool isWholeNumber() const { return kind_ == Kind::Integer || kind_ == Kind::Unsigned; }
    bool isUnsigned() const { return kind_ == Kind::Unsigned; }
    bool isString() const { return kind_ == Kind::String; }
    bool isList() const { return kind_ == Kind::List; }
    bool isObject() const { return kind_ == Kind::Object; }

    bool asBoolean() const { return b_; }
    std::int64_t asInteger() const { return kind_ == Kind::Float ? std::int64_t(d_) : i_; }
    std::uint64_t asUnsigned() const { return kind_ == Kind::Float ? std::uint64_t(d_) : u_; }
    double asDouble() const;
    std::string_view asString() const { return {s_, count_}; }
    // The number as the reference library prints it (numbers only).
    std::string numberText() const;

    // A list's items or an object's members.
    size_t size() const { return kind_ == Kind::List || kind_ == Kind::Object ? count_ : 0; }
    const Value& operator[](size_t i) const { return items_[i]; }
    const Value* begin() const { return items_; }
    const Value* end() const { return items_ + size(); }
    // An object's members, sorted by key (the order the reference library's
    // objects iterate in); the member of a key, or null.
    struct Members {
        const Member* first;
        const Member* last;
        const Member* begin() const { return first; }
        const Member* end() const { return last; }
    };
    Members members() const;
    const Value* find(std::string_view key) const;

private:
    Kind kind_ = Kind::Null;
    std::uint32_t count_ = 0;
    union {
        bool b_;
        std::int64_t i_;
        std::uint64_t u_;
        double d_;
        const char* s_;
        const Value* items_;
        const Member* members_;
    };
};

struct Member {
    std::string_view key;
    Value value;
};

// Whether a key is the given one (a text without NUL characters).
bool sameKey(std::string_view key, const char* given);

// A place in the document as the scene reader's messages word it, one step
// appended at a time: a member as ".key" (no dot first), or as ["key"] when
// the key is no identifier; an item of a list as [index].
void appendMemberPlace(std::string& place, std::string_view key);
void appendItemPlace(std::string& place, size_t index);

// A key given twice in one object, at the place of that object (a JSON path
// as the scene reader words its places).
struct DuplicateKey {
    std::string place;
    std::string message;
};

enum class Parser { Fast, Reference };

// The parsed file: its root, and the arena everything it holds is in.
class Document {
public:
    Document() = default;
    Document(const Document&) = delete;
    Document& operator=(const Document&) = delete;

    const Value& root() const { return root_; }

    // Parses bytes, which must outlive the document. True when they are a
    // JSON document without a key given twice in an object; otherwise false
    // with the refusal: a syntax error as "LINE:COLUMN" and its text in
    // *where and *message, or a key given twice with its place in *place
    // and *message (and *where empty). Parser::Fast reads again with the
    // reference parser whatever it does not accept itself.
    bool parse(std::string_view bytes, Parser parser, std::string* where, std::string* place,
               std::string* message);

private:
    Arena arena_;
    Value root_;
};

// A value in full, each with its kind, for comparing what two parsers made.
std::string canonicalText(const Value& value);

}  // namespace scenedoc
